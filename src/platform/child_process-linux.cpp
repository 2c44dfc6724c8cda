#include "platform/child_process_system.h"

#include <cerrno>

namespace tavolin {

// Every descriptor this program opens is close-on-exec already; there is no spawn flag for it.
short systemSpawnFlags() {
  return 0;
}

int addCloseOthers(posix_spawn_file_actions_t* actions) {
#ifdef TAVOLIN_HAVE_SPAWN_CLOSEFROM
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  (void)actions;
  return 0;  // only our own descriptors are sure to close: they are all close-on-exec
#endif
}

// glibc's posix_spawn clears close-on-exec when a descriptor is duplicated onto itself.
bool dup2InPlaceKeepsCloseOnExec() {
  return false;
}

int addInheritInPlace(posix_spawn_file_actions_t*, int) {
  return ENOSYS;
}

bool canSpawnInFolder() {
#ifdef TAVOLIN_HAVE_SPAWN_ADDCHDIR
  return true;
#else
  return false;
#endif
}

int addChangeFolder(posix_spawn_file_actions_t* actions, const std::string& folder) {
#ifdef TAVOLIN_HAVE_SPAWN_ADDCHDIR
  return posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
#else
  (void)actions;
  (void)folder;
  return ENOSYS;
#endif
}

}  // namespace tavolin
