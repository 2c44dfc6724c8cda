#pragma once

// Starting a child process as the download pipeline needs it: posix_spawn, every stream the
// child must not use on the null device, no descriptor of ours inherited, optionally a working
// folder and a process group of its own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavolin {

struct ChildSpec {
  std::string program;                                  // a path; the search path is not used
  std::vector<std::string> arguments;                   // after argument zero, which is program
  std::string workingFolder;                            // empty: inherited
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; absent: inherited
  int standardInput = -1;        // a descriptor for the child's fd 0; -1: the null device
  int standardOutput = -1;       // likewise for fd 1
  int standardError = -1;        // likewise for fd 2
  bool newProcessGroup = false;  // a group of its own whose ID is the child's PID
  pid_t processGroup = 0;        // else, when not 0: the existing group the child joins
};

// Starts the child and returns its process ID. The environment is the one given, else inherited;
// signal dispositions and mask are reset to the defaults. The descriptors given are duplicated onto
// the child's streams; the caller still owns (and closes) them.
Result<pid_t> startChild(const ChildSpec& launch);

// The same through fork and exec, with only async-signal-safe calls between the two. startChild
// uses it where posix_spawn cannot set a working folder; tests run it everywhere.
Result<pid_t> startChildForked(const ChildSpec& launch);

// Sends SIGKILL to the process group pgid (the negated ID). A group that is already gone, or
// where only zombies remain (some systems then refuse with EPERM), counts as stopped.
Error stopProcessGroup(pid_t pgid);

// Waits for the child to end, resuming after interruptions. The exit status, or -1 when a signal
// ended it.
Result<int> waitForChild(pid_t pid);

}  // namespace tavolin
