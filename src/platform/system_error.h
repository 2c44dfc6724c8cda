#pragma once

#include <string_view>

#include "base/error.h"

namespace tavolin {

// The error of a failed system call, in the one form every platform failure takes:
// "<call> <path>: <system message>", or "<call>: <system message>" when path is empty.
Error systemError(std::string_view call, std::string_view path, int errnum);

}  // namespace tavolin
