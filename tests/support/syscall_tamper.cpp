#include "support/syscall_tamper.h"

#include <unistd.h>

#include <cstdlib>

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

namespace {

// strace following every process, writing its log to log.
std::vector<std::string> straceLauncher(const std::string& log) {
  std::vector<std::string> launcher = {strace, "-f", "-o", log};
  // LeakSanitizer cannot work in a traced process and would fail it at exit.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launcher.push_back("-E");
  launcher.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                     (asan != nullptr && *asan != '\0' ? ":" : "") + "detect_leaks=0");
  return launcher;
}

}  // namespace

std::vector<std::string> tamperingLauncher(const std::vector<std::string>& tamperings) {
  if (!canTrace()) return {};
  std::vector<std::string> launcher = straceLauncher("/dev/null");
  for (const auto& tampering : tamperings) {
    launcher.push_back("-e");
    launcher.push_back("inject=" + tampering);
  }
  return launcher;
}

std::vector<std::string> tracingLauncher(const std::string& calls, const std::string& log) {
  if (!canTrace()) return {};
  std::vector<std::string> launcher = straceLauncher(log);
  launcher.push_back("-e");
  launcher.push_back("trace=" + calls);
  return launcher;
}

std::vector<std::string> tamperingTracingLauncher(const std::vector<std::string>& tamperings,
                                                  const std::string& calls,
                                                  const std::string& log) {
  // strace tampers only with calls it traces.
  std::string traced = calls;
  for (const auto& tampering : tamperings) {
    traced.push_back(',');
    traced.append(tampering, 0, tampering.find(':'));
  }
  std::vector<std::string> launcher = tracingLauncher(traced, log);
  if (launcher.empty()) return {};
  launcher.push_back("-y");
  for (const auto& tampering : tamperings) {
    launcher.push_back("-e");
    launcher.push_back("inject=" + tampering);
  }
  return launcher;
}

}  // namespace tavolin::testing
