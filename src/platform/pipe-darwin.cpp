#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin {

// macOS has no pipe2. The flag is set before this single-threaded process starts any child,
// so no child can inherit either end.
Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe(fds) != 0) return systemError("pipe", "", errno);
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return systemError("fcntl", "", errno);
  }
  return pipe;
}

}  // namespace tavolin
