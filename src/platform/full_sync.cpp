#include "platform/full_sync.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Error fsyncFile(int fd, std::string_view path) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return systemError("fsync", path, errno);
  }
  return Error::none();
}

bool strongFlushUnsupported(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL ||
         error == ENOSYS;
}

Error strongSync(int fd, std::string_view path, std::string_view call, StrongFlush strongFlush) {
  for (;;) {
    if (strongFlush(fd) == 0) return Error::none();
    const int error = errno;
    if (error == EINTR) continue;
    if (strongFlushUnsupported(error)) return fsyncFile(fd, path);
    return systemError(call, path, error);
  }
}

}  // namespace tavolin
