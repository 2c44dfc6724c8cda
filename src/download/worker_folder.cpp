#include "download/worker_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/patterns.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

// An open folder listing, closed on every way out.
class Listing {
 public:
  explicit Listing(DIR* dir) : dir_(dir) {}
  ~Listing() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  DIR* get() const { return dir_; }
  int fd() const { return ::dirfd(dir_); }
  // The next name other than "." and "..", or nullopt at the end or on a failure.
  std::optional<std::string_view> next() {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        error_ = errno;
        return std::nullopt;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return name;
    }
  }
  // The error number of a failed listing, 0 when it reached its end.
  int error() const { return error_; }

 private:
  DIR* dir_;
  int error_ = 0;
};

bool isFolder(int dirFd, const char* name) {
  struct stat st {};
  return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Opens the folder path itself for listing; a symbolic link is not followed.
DIR* openFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return dir;
}

}  // namespace

Result<std::string> createWorkFolder(const std::string& folder, const std::string& jobID) {
  std::string path = joinPath({folder, ".tavolin-" + jobID + "-XXXXXX"});
  if (::mkdtemp(path.data()) == nullptr) return systemError("mkdtemp", path, errno);
  return path;
}

void removeTree(const std::string& path) {
  // Folders still to empty, each with whether its entries have been dealt with: a folder is
  // listed once, its files removed and its sub-folders put on top; when it comes up again they
  // have been removed (or could not be), and the folder itself is removed.
  if (!isFolder(AT_FDCWD, path.c_str())) {
    ::unlink(path.c_str());
    return;
  }
  std::vector<std::pair<std::string, bool>> folders;
  folders.emplace_back(path, false);
  while (!folders.empty()) {
    auto& [folder, listed] = folders.back();
    if (listed) {
      ::rmdir(folder.c_str());
      folders.pop_back();
      continue;
    }
    listed = true;
    Listing listing(openFolder(folder));
    if (listing.get() == nullptr) continue;
    std::vector<std::string> subFolders;
    while (auto name = listing.next()) {
      const std::string entry(*name);
      if (isFolder(listing.fd(), entry.c_str()))
        subFolders.push_back(folder + "/" + entry);
      else
        ::unlinkat(listing.fd(), entry.c_str(), 0);
    }
    // folder may no longer be valid once the stack grows.
    for (auto& sub : subFolders) folders.emplace_back(std::move(sub), false);
  }
}

Result<ProducedFile> producedFile(const std::string& workFolder) {
  Listing listing(openFolder(workFolder));
  if (listing.get() == nullptr) return systemError("opendir", workFolder, errno);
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
