#pragma once

// Running a program with some of its system calls tampered with, through strace: a call made to
// fail with a chosen error (a file system without hard links, one that refuses a kind of rename)
// or the calling process killed at a chosen call (a crash in the middle of a copy). The program
// and everything it starts are followed; counts such as "when=3" are per process.

#include <string>
#include <vector>

namespace tavolin::testing {

// The launcher to put in front of a program's command line, for tamperings written in strace's
// "inject=" syntax, such as "link,linkat:error=EPERM" or "write:signal=KILL:when=3". Empty when
// strace cannot trace here (not installed, as on macOS, or tracing not permitted).
std::vector<std::string> tamperingLauncher(const std::vector<std::string>& tamperings);

// A launcher that only records the given calls (strace's "trace=" syntax, such as "write"), one
// line each, in the file log: for finding which call to tamper with where the count of calls
// differs between builds (sanitizers make calls of their own). Empty where strace cannot trace.
std::vector<std::string> tracingLauncher(const std::string& calls, const std::string& log);

// A launcher that makes the tamperings and records the given calls in the file log, each
// descriptor followed by the path it refers to, as in "write(3</a/b>, ...) = 5". The tampered
// calls are recorded as well. Empty where strace cannot trace.
std::vector<std::string> tamperingTracingLauncher(const std::vector<std::string>& tamperings,
                                                  const std::string& calls, const std::string& log);

// The drives without hard links a placed file must cope with: link refused (EPERM), alone or with
// the rename that refuses to replace refused too (EINVAL, as FAT and exFAT answer), and in the
// second case once more with the wanted name already taken.
struct WithoutHardLinks {
  std::vector<std::string> tamperings;
  bool nameTaken;
};
inline const std::vector<WithoutHardLinks> withoutHardLinksCases = {
    {{"link,linkat:error=EPERM"}, false},
    {{"link,linkat:error=EPERM", "renameat2:error=EINVAL"}, false},
    {{"link,linkat:error=EPERM", "renameat2:error=EINVAL"}, true},
};

}  // namespace tavolin::testing
