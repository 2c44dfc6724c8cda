#include "platform/pipe.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Result<Pipe> makeWakePipe() {
  auto pipe = makePipe();
  if (!pipe.ok()) return pipe.error();
  for (int fd : {pipe.value().readEnd.get(), pipe.value().writeEnd.get()}) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
      return systemError("fcntl", "", errno);
  }
  return pipe;
}

}  // namespace tavolin
