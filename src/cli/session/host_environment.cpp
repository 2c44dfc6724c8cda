#include "cli/session/host_environment.h"

extern char** environ;

namespace tavolin::cli {

std::vector<std::string> hostEnvironment(const char* const* current) {
  const std::string path = "PATH=" + std::string(launchdPath);
  std::vector<std::string> environment;
  bool pathSet = false;
  for (const char* const* entry = current; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("PATH=")) {
      environment.emplace_back(text);
    } else if (!pathSet) {
      environment.push_back(path);
      pathSet = true;
    }
  }
  if (!pathSet) environment.push_back(path);
  return environment;
}

std::vector<std::string> hostEnvironment() {
  return hostEnvironment(environ);
}

}  // namespace tavolin::cli
