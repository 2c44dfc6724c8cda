#include "platform/full_sync.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Error fullSync(int fd, std::string_view path) {
  // On Linux fsync already asks the drive to flush its cache.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return systemError("fsync", path, errno);
  }
  return Error::none();
}

}  // namespace tavolin
