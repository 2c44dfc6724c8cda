#include "platform/fd_stream.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Result<std::size_t> FdReader::readSome(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return systemError("read", "", errno);
  }
}

Error FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", "", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error::none();
}

}  // namespace tavolin
