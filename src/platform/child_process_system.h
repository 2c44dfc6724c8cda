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

// Whether posix_spawn can set the child's working folder here.
bool canSpawnInFolder();

// Adds the change of working folder to actions; only called when canSpawnInFolder(). Returns
// the error number, 0 on success.
int addChangeFolder(posix_spawn_file_actions_t* actions, const std::string& folder);

}  // namespace tavolin
