#include "download/find_tool.h"

#include <sys/stat.h>

#include <optional>

#include "base/folders.h"
#include "base/path.h"
#include "platform/file.h"
#include "platform/seams.h"
#include "platform/search_path.h"

namespace tavolin {

namespace {

// A regular file, through any links, with at least one execute bit. Whether this user may run
// it is not asked.
bool isToolFile(const std::string& path) {
  auto status = fileStatusIfAny(path);
  return status && S_ISREG(status->st_mode) && (status->st_mode & 0111) != 0;
}

// The tool from the tool folder or one of the two fixed folders, in that order.
std::optional<std::string> fromFixedFolders(const std::string& applicationFolder,
                                            std::string_view name) {
  const std::string folders[] = {toolFolderOf(applicationFolder), systemPath("/opt/homebrew/bin"),
                                 systemPath("/usr/local/bin")};
  for (const auto& folder : folders) {
    std::string candidate = joinPath({folder, std::string(name)});
    if (isToolFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The search path's answer when it is absolute, else the failure of the whole lookup.
Result<std::string> fromSearchPath(Result<std::string> found, std::string_view name) {
  if (found.ok() && found.value().starts_with('/')) return found.take();
  return Error("tavolin Video Downloader could not find " + std::string(name) +
               ". Run install.command from the complete Mac package.");
}

}  // namespace

Result<std::string> findTool(const std::string& applicationFolder, std::string_view name) {
  if (auto fixed = fromFixedFolders(applicationFolder, name)) return std::move(*fixed);
  return fromSearchPath(searchPath(name), name);
}

Result<std::string> findTool(const std::string& applicationFolder, std::string_view name,
                             std::string_view path) {
  if (auto fixed = fromFixedFolders(applicationFolder, name)) return std::move(*fixed);
  return fromSearchPath(searchPath(name, path), name);
}

}  // namespace tavolin
