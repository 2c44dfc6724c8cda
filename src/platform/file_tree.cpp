#include "platform/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace tavolin {

FolderListing::FolderListing(const std::string& path, bool followLink) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  dir_ = ::fdopendir(fd);
  if (dir_ == nullptr) {
    error_ = errno;
    ::close(fd);
  }
}

FolderListing::~FolderListing() {
  if (dir_ != nullptr) ::closedir(dir_);
}

int FolderListing::fd() const {
  return dir_ != nullptr ? ::dirfd(dir_) : -1;
}

std::optional<std::string_view> FolderListing::next() {
  if (dir_ == nullptr) return std::nullopt;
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

namespace {

bool isFolder(int dirFd, const char* name) {
  struct stat st {};
  return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void removeTree(const std::string& path) {
  (void)removeTreeSayingWhy(path);
}

Error removeTreeSayingWhy(const std::string& path) {
  Error first;
  // A folder that stays because of what stayed in it is told by that entry's failure.
  Error notEmpty;
  const auto failed = [&](std::string_view call, const std::string& entry, int error) {
    if (error == ENOENT) return;  // gone meanwhile: nothing stays
    if (error == ENOTEMPTY || error == EEXIST) {
      if (!notEmpty) notEmpty = systemError(call, entry, error);
    } else if (!first) {
      first = systemError(call, entry, error);
    }
  };
  if (!isFolder(AT_FDCWD, path.c_str())) {
    if (::unlink(path.c_str()) != 0) failed("unlink", path, errno);
    return first;
  }
  // Folders still to empty, each with whether its entries have been dealt with: a folder is
  // listed once, its files removed and its sub-folders put on top; when it comes up again they
  // have been removed (or could not be), and the folder itself is removed.
  std::vector<std::pair<std::string, bool>> folders;
  folders.emplace_back(path, false);
  while (!folders.empty()) {
    auto& [folder, listed] = folders.back();
    if (listed) {
      if (::rmdir(folder.c_str()) != 0) failed("rmdir", folder, errno);
      folders.pop_back();
      continue;
    }
    listed = true;
    FolderListing listing(folder, false);
    if (!listing.valid()) {
      failed("open", folder, listing.error());
      continue;
    }
    std::vector<std::string> subFolders;
    while (auto name = listing.next()) {
      const std::string entry(*name);
      if (isFolder(listing.fd(), entry.c_str()))
        subFolders.push_back(folder + "/" + entry);
      else if (::unlinkat(listing.fd(), entry.c_str(), 0) != 0) {
        const int error = errno;
        failed("unlink", folder + "/" + entry, error);
      }
    }
    // folder may no longer be valid once the stack grows.
    for (auto& sub : subFolders) folders.emplace_back(std::move(sub), false);
  }
  return first ? std::move(first) : std::move(notEmpty);
}

std::uint64_t treeBytes(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t bytes = 0;
  std::vector<std::string> folders{path};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    FolderListing listing(folder, false);
    while (auto name = listing.next()) {
      const std::string entry(*name);
      if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode))
        folders.push_back(folder + "/" + entry);
      else
        bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return bytes;
}

}  // namespace tavolin
