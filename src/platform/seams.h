#pragma once

// The places where a test build may differ from the product. The product links seams.cpp,
// which gives back what it is given (and the machine's own architecture); test builds link
// tests/seams/seams_fake.cpp instead, which can put a fake program in place of a system one,
// shorten a time limit for a test that must not wait for it, or name another architecture.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/host_architecture.h"

namespace tavolin {

// The path to use for one of the system's fixed programs or folders ("/usr/bin/open",
// "/opt/homebrew/bin").
std::string systemPath(std::string_view fixedPath);

// The time limit to apply where the product fixes the limit at fixed.
std::chrono::milliseconds timeLimit(std::chrono::milliseconds fixed);

// The machine's CPU architecture: machineArchitecture().
CpuArchitecture hostArchitecture();

}  // namespace tavolin
