#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Error randomBytes(void* out, std::size_t n) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    // Large requests may come back short, and any request may be interrupted.
    ssize_t got = ::getrandom(bytes, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemError("getrandom", "", errno);
    }
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return Error::none();
}

}  // namespace tavolin
