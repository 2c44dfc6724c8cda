#include "support/processes.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

namespace tavolin::testing {

namespace {

namespace fs = std::filesystem;

bool haveProc() {
  static const bool have = fs::exists("/proc/self/stat");
  return have;
}

// What ps prints for these options, "" when it cannot run.
std::string psOutput(const std::vector<std::string>& arguments) {
  auto run = runProcess("/bin/ps", {.arguments = arguments});
  return run.ok() ? run.value().out : std::string();
}

}  // namespace

bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  if (haveProc()) {
    // pid (comm) state ...; the command name may hold anything, a parenthesis too.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close, 4, ") Z ") == 0;
  }
  const std::string state = psOutput({"-o", "stat=", "-p", std::to_string(pid)});
  return state.empty() || state.starts_with('Z');
}

bool processRunsWith(const std::vector<std::string>& lastArguments) {
  if (haveProc()) {
    // A zombie has no command line left.
    std::string tail;
    for (const auto& argument : lastArguments) {
      tail += argument;
      tail += '\0';
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (readText(entry.path() / "cmdline").ends_with(tail)) return true;
    }
    return false;
  }
  // ps joins the arguments with spaces.
  std::string tail;
  for (const auto& argument : lastArguments) {
    tail += ' ';
    tail += argument;
  }
  std::istringstream lines(psOutput({"-A", "-ww", "-o", "stat=", "-o", "args="}));
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == 'Z') continue;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.ends_with(tail)) return true;
  }
  return false;
}

}  // namespace tavolin::testing
