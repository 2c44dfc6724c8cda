#pragma once

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A pipe whose two ends are close-on-exec.
Result<Pipe> makePipe();

// makePipe with both ends non-blocking as well: a signal handler writes a byte to wake a loop
// that polls the read end, and neither side ever waits on the other.
Result<Pipe> makeWakePipe();

}  // namespace tavolin
