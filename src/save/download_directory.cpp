#include "save/download_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/path.h"
#include "platform/file.h"
#include "save/clean_segment.h"

namespace tavolin {

namespace {

constexpr char notAbsolute[] = "Enter an absolute macOS folder path.";
constexpr char folderMissing[] = "The download folder does not exist or is inaccessible.";
constexpr char invalidSubFolder[] = "Invalid creator download folder.";
constexpr char cannotCreateSubFolder[] = "Could not create the creator download folder.";
constexpr char subFolderInaccessible[] = "The creator download folder is inaccessible.";

constexpr mode_t subFolderMode = 0755;

}  // namespace

Result<std::string> downloadDirectory(const std::string& homeFolder,
                                      const std::string& requestedFolder,
                                      const std::vector<std::string>& subFolders) {
  std::string folder =
      requestedFolder.empty() ? joinPath({homeFolder, "Downloads"}) : requestedFolder;
  if (!folder.starts_with('/') || folder.find('\0') != std::string::npos) {
    return Error(notAbsolute);
  }
  // Lexical only: a requested folder that is a link stays the link's path.
  folder = cleanPath(folder);

  auto status = fileStatus(folder);
  if (!status.ok() || !S_ISDIR(status.value().st_mode)) return Error(folderMissing);

  for (const std::string& name : subFolders) {
    if (!cleanSegment(name)) return Error(invalidSubFolder);
    std::string child = joinPath({folder, name});
    // Whatever already has the name is judged by the lookup below; never by a test beforehand,
    // so two callers creating the same folder both succeed.
    if (::mkdir(child.c_str(), subFolderMode) != 0 && errno != EEXIST) {
      return Error(cannotCreateSubFolder);
    }
    auto entry = linkStatus(child);
    if (!entry.ok() || !S_ISDIR(entry.value().st_mode)) return Error(subFolderInaccessible);
    folder = std::move(child);
  }
  return folder;
}

}  // namespace tavolin
