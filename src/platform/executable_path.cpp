#include "platform/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/system_error.h"

namespace tavolin {

namespace {

std::optional<Result<std::string>>& startDirectory() {
  static std::optional<Result<std::string>> remembered;
  return remembered;
}

Result<std::string> currentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) return systemError("getcwd", "", errno);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void rememberStartDirectory() {
  startDirectory() = currentDirectory();
}

std::string absoluteExecutablePath(std::string_view report, std::string_view startDirectory) {
  if (report.starts_with('/')) return std::string(report);
  if (report.size() > 2 && report.starts_with("./")) report.remove_prefix(2);
  std::string path(startDirectory);
  path += '/';
  path += report;
  return path;
}

Result<std::string> resolveExecutablePath(std::string_view report,
                                          const Result<std::string>& startDirectory) {
  if (report.empty()) return Error("cannot find executable path");
  if (report.starts_with('/')) return std::string(report);
  if (!startDirectory.ok()) return startDirectory.error();
  return absoluteExecutablePath(report, startDirectory.value());
}

Result<std::string> executablePath() {
  // main remembers the folder first thing; this only covers a caller that did not.
  if (!startDirectory()) rememberStartDirectory();
  return resolveExecutablePath(systemExecutablePathReport(), *startDirectory());
}

}  // namespace tavolin
