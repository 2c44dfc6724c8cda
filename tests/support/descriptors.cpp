#include "support/descriptors.h"

#include <dirent.h>

#include <cstdlib>

namespace tavolin::testing {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/dev/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

}  // namespace tavolin::testing
