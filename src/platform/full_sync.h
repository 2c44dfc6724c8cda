#pragma once

#include <string_view>

#include "base/error.h"

namespace tavolin {

// Flushes an open file's data to stable storage, through the drive's own cache where the system
// can ask for that. path only names the file in an error message.
Error fullSync(int fd, std::string_view path = {});

}  // namespace tavolin
