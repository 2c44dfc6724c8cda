#include "platform/full_sync.h"

#include <fcntl.h>

namespace tavolin {

namespace {

int fullFsync(int fd) {
  return ::fcntl(fd, F_FULLFSYNC);
}

}  // namespace

// fsync alone leaves the data in the drive's cache on macOS; F_FULLFSYNC asks the drive to write
// it out. Volumes that do not offer it (some network shares and external drives) get fsync.
Error fullSync(int fd, std::string_view path) {
  return strongSync(fd, path, "fcntl F_FULLFSYNC", fullFsync);
}

}  // namespace tavolin
