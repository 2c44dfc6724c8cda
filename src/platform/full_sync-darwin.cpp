#include "platform/full_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Error fullSync(int fd, std::string_view path) {
#ifdef TAVOLIN_HAVE_F_FULLFSYNC
  // fsync alone leaves the data in the drive's cache on macOS. Some volumes (network shares,
  // some external drives) refuse F_FULLFSYNC; for them fsync is the best there is.
  for (;;) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return Error::none();
    if (errno != EINTR) break;
  }
#endif
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return systemError("fsync", path, errno);
  }
  return Error::none();
}

}  // namespace tavolin
