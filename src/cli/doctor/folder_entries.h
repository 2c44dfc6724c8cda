#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin::cli {

// Calls visit with the name of every entry of folder but "." and "..", in the order the system
// lists them, one at a time (a folder of any size takes no more memory), until visit returns
// false. Opening never blocks: a path that is not a folder fails at once.
Error forEachEntry(const std::string& folder, const std::function<bool(std::string_view)>& visit);

}  // namespace tavolin::cli
