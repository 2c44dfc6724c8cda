#include "support/syscall_tamper.h"

#include <unistd.h>

#include "support/process.h"

namespace tavolin::testing {

namespace {

constexpr char strace[] = "/usr/bin/strace";

bool canTrace() {
  static const bool can = [] {
    if (::access(strace, X_OK) != 0) return false;
    ProcessOptions options;
    options.arguments = {"-f", "-o", "/dev/null", "/bin/true"};
    auto run = runProcess(strace, options);
    return run.ok() && run.value().exited() && run.value().exitCode == 0;
  }();
  return can;
}

}  // namespace

std::vector<std::string> tamperingLauncher(const std::vector<std::string>& tamperings) {
  if (!canTrace()) return {};
  std::vector<std::string> launcher = {strace, "-f", "-o", "/dev/null"};
  for (const auto& tampering : tamperings) {
    launcher.push_back("-e");
    launcher.push_back("inject=" + tampering);
  }
  return launcher;
}

}  // namespace tavolin::testing
