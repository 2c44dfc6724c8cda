#pragma once

#include <cstddef>

#include "base/error.h"

namespace tavolin {

// Fills out with n bytes from the system's cryptographic random source.
Error randomBytes(void* out, std::size_t n);

}  // namespace tavolin
