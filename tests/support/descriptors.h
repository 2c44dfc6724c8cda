#pragma once

#include <set>

namespace tavolin::testing {

// The descriptors this process has open, as /dev/fd lists them, but the one used to list them;
// empty when /dev/fd cannot be read.
std::set<int> openDescriptors();

}  // namespace tavolin::testing
