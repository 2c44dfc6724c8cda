#include "cli/nm_invocation.h"

#include <optional>

#include "base/folders.h"
#include "base/path.h"
#include "cli/text.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/search_path.h"

namespace tavolin::cli {

namespace {

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+:@%,=").find(c) != std::string_view::npos;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string shellWord(std::string_view text) {
  bool allPlain = !text.empty();
  for (char c : text) allPlain = allPlain && plain(c);
  if (allPlain) return std::string(text);
  std::string word = "\"";
  for (char c : text) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') word.push_back('\\');
    word.push_back(c);
  }
  word.push_back('"');
  return word;
}

std::string nmInvocationOf(const struct stat* onPath, const struct stat* self,
                           std::string_view installed, bool installedExists,
                           std::string_view running) {
  if (onPath != nullptr && self != nullptr && sameFile(*onPath, *self)) return "tavolin-nm";
  if (installedExists || running.empty()) return shellWord(installed);
  return shellWord(running);
}

std::string nmInvocation(const std::string& home) {
  const std::string installed =
      home.empty() ? std::string() : joinPath({applicationFolderOf(home), "tavolin-nm"});
  auto running = executablePath();
  const std::string runningPath = running.ok() ? running.value() : std::string();
  std::optional<struct stat> self;
  if (!runningPath.empty()) self = fileStatusIfAny(runningPath);
  std::optional<struct stat> onPath;
  if (auto found = searchPath("tavolin-nm"); found.ok()) onPath = fileStatusIfAny(found.value());
  const bool installedExists = !installed.empty() && fileStatusIfAny(installed).has_value();
  return nmInvocationOf(onPath ? &*onPath : nullptr, self ? &*self : nullptr,
                        installed.empty() ? std::string_view(runningPath) : installed,
                        installedExists, runningPath);
}

}  // namespace tavolin::cli
