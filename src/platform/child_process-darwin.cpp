#include "platform/child_process_system.h"

namespace tavolin {

short systemSpawnFlags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

// POSIX_SPAWN_CLOEXEC_DEFAULT closes them.
int addCloseOthers(posix_spawn_file_actions_t*) {
  return 0;
}

// macOS 10.15 and later.
bool canSpawnInFolder() {
  return true;
}

int addChangeFolder(posix_spawn_file_actions_t* actions, const std::string& folder) {
  return posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
}

}  // namespace tavolin
