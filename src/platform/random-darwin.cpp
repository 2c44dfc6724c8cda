#include "platform/random.h"

#include <stdlib.h>

namespace tavolin {

Error randomBytes(void* out, std::size_t n) {
  // Never fails and never returns short.
  ::arc4random_buf(out, n);
  return Error::none();
}

}  // namespace tavolin
