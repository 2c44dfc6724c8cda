#pragma once

#include <chrono>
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

struct LimitedRunResult {
  bool timedOut = false;  // the limit ran out and the program was killed
  int exitStatus = -1;    // -1 when a signal ended the program
  std::string out;        // standard output, at most the bound given kept
};

// Runs program with args in this process group, standard input and standard error on the null
// device, collecting standard output until the program has ended, but for no longer than limit.
// When the limit runs out the program alone is killed (SIGKILL) and reaped, and reading stops
// there, even if a child of the program still holds the output open. Output beyond maxOutput
// bytes is read and dropped. Fails when the program cannot be started.
Result<LimitedRunResult> runWithTimeLimit(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit, std::size_t maxOutput);

}  // namespace tavolin
