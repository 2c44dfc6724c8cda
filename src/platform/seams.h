#pragma once

// The two places where a test build may differ from the product. The product links seams.cpp,
// which gives back what it is given; test builds link tests/seams/seams_fake.cpp instead, which
// can put a fake program in place of a system one or shorten a time limit for a test that must
// not wait for it.

#include <chrono>
#include <string>
#include <string_view>

namespace tavolin {

// The path to use for one of the system's fixed programs or folders ("/usr/bin/open",
// "/opt/homebrew/bin").
std::string systemPath(std::string_view fixedPath);

// The time limit to apply where the product fixes the limit at fixed.
std::chrono::milliseconds timeLimit(std::chrono::milliseconds fixed);

}  // namespace tavolin
