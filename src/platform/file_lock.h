#pragma once

#include <string>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

// Opens path for reading and writing (creating it with mode 0600, reduced by the file-creation
// mask; an entry there that is not a regular file, a symbolic link included, fails) and takes an
// exclusive whole-file advisory lock of the flock kind without waiting. The lock belongs to the
// returned open file: closing it drops the lock, and so does the end of the process. A second
// attempt fails, whether from another process or from another open of the same path in this one.
Result<UniqueFd> lockFile(const std::string& path);

}  // namespace tavolin
