#pragma once

// Running programs from tests: arguments, environment, working folder and standard input given;
// standard output and standard error captured whole.

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavolin::testing {

struct ProcessOptions {
  std::vector<std::string> arguments{};                   // after the program name
  std::optional<std::vector<std::string>> environment{};  // "NAME=value"; unset: inherited
  std::string workingDirectory{};                         // empty: inherited
  bool newProcessGroup = false;  // a group of its own, whose ID is the child's, as a shell's job
};

struct ProcessResult {
  int exitCode = -1;  // when the process exited
  int signal = 0;     // when a signal ended it
  std::string out;
  std::string err;

  bool exited() const { return signal == 0; }
};

// This process's environment with the given variables set (added or replaced).
std::vector<std::string> environmentWith(
    std::initializer_list<std::pair<std::string, std::string>> variables);

// A running child with pipes on its three standard streams. Destroying one that has not been
// waited for kills it with SIGKILL and reaps it, so a failing test leaves no process behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program (a path; the search path is not used).
  static Result<ChildProcess> start(const std::string& program, const ProcessOptions& options);

  pid_t pid() const { return pid_; }

  // For handshakes: writes to the child's standard input, and reads its standard output up to
  // the next newline, which is dropped (everything up to the end when no newline comes).
  Error send(std::string_view bytes);
  std::string readLine();
  // Reads exactly size bytes of standard output (fewer only when it ends), for binary answers.
  std::string readBytes(std::size_t size);

  // Writes input, closes standard input, collects the rest of both outputs and waits for the
  // child to end.
  ProcessResult finish(std::string_view input = {});

 private:
  void closeAll();
  void stop();  // kills and reaps a child not yet waited for

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Starts program, feeds it input and waits for it.
Result<ProcessResult> runProcess(const std::string& program, const ProcessOptions& options,
                                 std::string_view input = {});

}  // namespace tavolin::testing
