#pragma once

// Which CPU architectures an installed tool has code for, read from its first bytes: a Mach-O
// program's header, or the universal ("fat") header that lists one slice per architecture. On an
// Apple Silicon Mac a tool without an arm64 slice runs under Rosetta, which Apple ends for general
// use with macOS 28: the doctor tells that under the tool's line, as information.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/host_architecture.h"

namespace tavolin::cli {

struct ToolSlices {
  enum class Kind {
    machO,   // a Mach-O program, thin or universal
    script,  // starts with "#!"
    other,   // anything else: an ELF program, an empty file, other bytes
  };
  Kind kind = Kind::other;
  // For a Mach-O program, the architecture of each slice in the order the file lists them:
  // "x86_64", "arm64", "arm64e", "i386", "ppc", or "cputype 0x…" for one without a name here.
  std::vector<std::string> architectures;
};

// A universal header listing more slices than this is taken as damaged (real programs hold two
// or three; Java class files share the universal header's magic and list dozens).
inline constexpr std::size_t maxUniversalSlices = 16;
// As many bytes as the largest header read here: the universal header with maxUniversalSlices
// 64-bit entries.
inline constexpr std::size_t toolHeaderBytes = 8 + maxUniversalSlices * 32;

// What the first bytes of a file (at least toolHeaderBytes of them where the file is that long)
// say. Fails for a Mach-O or universal header that is cut short or does not hold together (no
// slices, more than maxUniversalSlices), naming what is wrong. Any bytes.
Result<ToolSlices> toolSlices(std::string_view firstBytes);

// toolSlices of the file at path, reading at most toolHeaderBytes of it. A path that cannot be
// opened or read, or that is no regular file, fails with the system's reason.
Result<ToolSlices> readToolSlices(const std::string& path);

// Whether a tool with these slices runs natively on an Apple Silicon Mac: it has an arm64 slice
// ("arm64e" is not one: macOS runs only Apple's own arm64e code).
bool hasArm64Slice(const ToolSlices& slices);

// What the doctor adds under the line of a working tool, the one named tool at path, on a machine
// of the architecture given: on an Apple Silicon Mac (arm64), for a tool without an arm64 slice
// (a thin x86-64 program, a universal one without arm64, a script), that it runs under Rosetta or
// may, what stops working once Rosetta is gone, and to install the current package; for a tool
// whose header cannot be read, why. Nothing elsewhere, or for a tool with an arm64 slice.
std::vector<std::string> architectureNotes(std::string_view tool, const std::string& path,
                                           CpuArchitecture machine);

}  // namespace tavolin::cli
