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

}  // namespace tavolin
