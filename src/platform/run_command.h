#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavolin {

struct CommandResult {
  int exitStatus = -1;  // -1 when a signal ended the program
  std::string out;      // standard output, at most maxCommandOutput bytes kept
  std::string err;      // standard error, likewise
};

inline constexpr std::size_t maxCommandOutput = 1 << 20;

// Runs program (a path) with args, standard input on the null device, and waits for it to end
// with no time limit, capturing both outputs. Fails when the program cannot be started.
Result<CommandResult> runCommand(const std::string& program, const std::vector<std::string>& args);

}  // namespace tavolin
