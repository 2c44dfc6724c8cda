#pragma once

#include <string>
#include <string_view>

namespace tavolin {

// The path to run for one of the system's own programs ("/usr/bin/open", "/usr/bin/osascript").
// The product runs the fixed path; test builds link a variant that can put a fake in its place.
std::string systemProgramPath(std::string_view fixedPath);

}  // namespace tavolin
