#pragma once

// Finding a program the way a shell does, on the executable search path.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// The first entry of the PATH this process inherited (in order; an empty entry is the working
// folder) holding name as an existing file, not a folder, that this process may execute. The
// result is the entry joined with name, so it is relative when the entry is. Fails when PATH is
// unset or no entry has the program.
Result<std::string> searchPath(std::string_view name);

// The same in path, a value of the form PATH has, in place of the PATH this process inherited.
Result<std::string> searchPath(std::string_view name, std::string_view path);

}  // namespace tavolin
