#pragma once

// What starting a child needs from each system. One implementation per system.

#include <spawn.h>

#include <string>

namespace tavolin {

// posix_spawn flags this system adds to every start (macOS: close every descriptor the file
// actions do not name, as a second guard behind close-on-exec).
short systemSpawnFlags();

// Adds to actions the closing of every descriptor above standard error, for descriptors this
// process was handed without close-on-exec. Returns the error number, 0 on success (also where
// systemSpawnFlags already sees to it).
int addCloseOthers(posix_spawn_file_actions_t* actions);

// How posix_spawn puts one of the child's standard streams in place.
enum class StreamPlacement {
  duplicate,       // dup2 source onto target
  inheritInPlace,  // source is target already: mark it inherited
};

// Shared by both systems: a descriptor already at its place whose dup2 onto itself would leave
// close-on-exec set (macOS; glibc clears it) is marked inherited instead, or exec closes it.
StreamPlacement streamPlacement(int source, int target, bool dup2InPlaceKeepsCloseOnExec);

// Whether posix_spawn's dup2 of a descriptor onto itself leaves its close-on-exec flag set.
bool dup2InPlaceKeepsCloseOnExec();

// Adds to actions that fd, already in place, is inherited by the child; only called where
// dup2InPlaceKeepsCloseOnExec(). Returns the error number, 0 on success.
int addInheritInPlace(posix_spawn_file_actions_t* actions, int fd);

// Whether posix_spawn can set the child's working folder here.
bool canSpawnInFolder();

// Adds the change of working folder to actions; only called when canSpawnInFolder(). Returns
// the error number, 0 on success.
int addChangeFolder(posix_spawn_file_actions_t* actions, const std::string& folder);

}  // namespace tavolin
