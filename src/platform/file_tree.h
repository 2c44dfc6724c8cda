#pragma once

// A folder and everything below it, walked without following symbolic links and without
// recursion: the folders still to visit are kept in a list, so a deep tree costs memory, never
// stack.

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// The entries of one folder, read one at a time: a folder of any size takes no more memory.
class FolderListing {
 public:
  // Opens path for listing; a symbolic link in its place is followed only when followLink is
  // true. Opening never blocks. valid() is false when it failed, and error() says why.
  FolderListing(const std::string& path, bool followLink);
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  bool valid() const { return dir_ != nullptr; }
  // The folder's descriptor, for the *at calls on its entries.
  int fd() const;
  // The next name other than "." and "..", or nothing at the end or on a failure. The text lasts
  // until the next call.
  std::optional<std::string_view> next();
  // The error number of a failed open or listing, 0 when it reached its end.
  int error() const { return error_; }

 private:
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// Removes path and, when it is a folder, everything in it. Failures are ignored: whatever cannot
// be removed stays.
void removeTree(const std::string& path);

// The same, saying why what stays could not be removed: the first failure met ("unlink
// /a/b/c: Read-only file system"), where a folder left not empty only because of an entry in it
// tells that entry's failure. Every entry is tried whatever failed before. None when everything
// went, or when path was not there.
Error removeTreeSayingWhy(const std::string& path);

// The sizes (st_size, as ls shows them) of path and, when it is a folder, of every entry below it
// other than folders; a symbolic link counts its own size. What cannot be read counts 0.
std::uint64_t treeBytes(const std::string& path);

}  // namespace tavolin
