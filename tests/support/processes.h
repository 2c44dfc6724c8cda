#pragma once

// Looking at other processes of the machine, for tests that must know whether a process the
// product started is still there. Linux answers through /proc; elsewhere (macOS) ps answers.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavolin::testing {

// Whether the process has ended: it is gone, or a zombie that its parent has not reaped yet.
bool processEnded(pid_t pid);

// Whether some process that has not ended runs with a command line that ends in these
// arguments.
bool processRunsWith(const std::vector<std::string>& lastArguments);

}  // namespace tavolin::testing
