#include "platform/child_process_system.h"

namespace tavolin {

short systemSpawnFlags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

// POSIX_SPAWN_CLOEXEC_DEFAULT closes them.
int addCloseOthers(posix_spawn_file_actions_t*) {
  return 0;
}

// Apple's dup2 onto the same descriptor keeps close-on-exec, and with
// POSIX_SPAWN_CLOEXEC_DEFAULT only the descriptors the file actions name survive exec.
bool dup2InPlaceKeepsCloseOnExec() {
  return true;
}

int addInheritInPlace(posix_spawn_file_actions_t* actions, int fd) {
  return posix_spawn_file_actions_addinherit_np(actions, fd);
}

// macOS 10.15 and later.
bool canSpawnInFolder() {
  return true;
}

int addChangeFolder(posix_spawn_file_actions_t* actions, const std::string& folder) {
  return posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
}

}  // namespace tavolin
