#pragma once

// The CPU architecture of the machine: what the doctor needs to judge whether a tool runs on it
// natively.

#include <string_view>

namespace tavolin {

enum class CpuArchitecture { x86_64, arm64, other };

// The machine's own architecture, not the one this program runs as: an Apple Silicon Mac is arm64
// to an x86-64 program that Rosetta translates as well. One implementation per system
// (host_architecture-darwin.cpp, -linux.cpp). Programs read it through hostArchitecture()
// (platform/seams.h), which test builds may fake.
CpuArchitecture machineArchitecture();

// The architecture a machine name from uname(2) stands for: "x86_64"; "arm64" (macOS) or
// "aarch64" (Linux); anything else is other.
CpuArchitecture architectureOfMachineName(std::string_view machine);

// "x86_64", "arm64" or "other".
std::string_view architectureName(CpuArchitecture architecture);

}  // namespace tavolin
