#include "download/worker_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "base/path.h"
#include "base/patterns.h"
#include "platform/file_tree.h"
#include "platform/system_error.h"

namespace tavolin {

Result<std::string> createWorkFolder(const std::string& folder, const std::string& jobID) {
  std::string path = joinPath({folder, ".tavolin-" + jobID + "-XXXXXX"});
  if (::mkdtemp(path.data()) == nullptr) return systemError("mkdtemp", path, errno);
  return path;
}

Result<ProducedFile> producedFile(const std::string& workFolder) {
  FolderListing listing(workFolder, false);
  if (!listing.valid()) return systemError("opendir", workFolder, listing.error());
  // The first qualifying name in byte order is the smallest one, so no list is kept.
  std::optional<ProducedFile> chosen;
  while (auto name = listing.next()) {
    if (!name->starts_with("video.") || !matchesVideoExt(extensionOf(*name))) continue;
    if (chosen && *name >= chosen->name) continue;
    const std::string entry(*name);
    struct stat st {};
    if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size <= 0)
      continue;
    chosen = ProducedFile{entry, static_cast<std::int64_t>(st.st_size)};
  }
  if (listing.error() != 0) return systemError("readdir", workFolder, listing.error());
  if (!chosen) return Error("No video file was produced.");
  return *chosen;
}

}  // namespace tavolin
