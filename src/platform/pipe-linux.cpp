#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin {

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return systemError("pipe", "", errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace tavolin
