#include "platform/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tavolin {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<std::string> searchPath(std::string_view name) {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return Error("executable file not found in $PATH: " + std::string(name));
  return searchPath(name, value);
}

Result<std::string> searchPath(std::string_view name, std::string_view path) {
  const Error notFound("executable file not found in $PATH: " + std::string(name));
  if (name.empty()) return notFound;
  std::string_view entries = path;
  for (;;) {
    const std::size_t colon = entries.find(':');
    std::string_view entry = entries.substr(0, colon);
    std::string candidate = entry.empty() ? "." : std::string(entry);
    candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return notFound;
}

}  // namespace tavolin
