#pragma once

// File primitives over POSIX descriptors. Every descriptor opened here is close-on-exec from the
// moment it exists, so no child process ever inherits one.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// Owns one descriptor and closes it on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release();
  // Closes, ignoring any failure. Harmless when already closed.
  void reset();
  // Closes and reports a failure of close, naming path in the message. Harmless when already
  // closed. The descriptor is gone afterwards either way.
  Error close(std::string_view path = {});

 private:
  int fd_ = -1;
};

// The whole content of a regular file. Opening never blocks: a FIFO, device or folder fails
// at once. The file is read in one call of its size plus one byte; a file that grows meanwhile
// is read on to its end. When status is given it receives the open file's status.
Result<std::string> readWholeFile(const std::string& path, struct stat* status = nullptr);

// The same for a file that must hold at most limit bytes: a longer one fails ("File too large")
// after at most limit + 1 bytes were read, whatever size it claims. Memory is sized by what was
// read, never by the claimed size beyond the limit.
Result<std::string> readFileUpTo(const std::string& path, std::size_t limit,
                                 struct stat* status = nullptr);

// Writes all of data, resuming after interruptions and partial writes. path only names the file
// in an error message.
Error writeAll(int fd, std::string_view data, std::string_view path = {});

// Creates path and every missing parent, one by one, with mode reduced by the file-creation
// mask. An existing folder (or a link to one) is success; an existing entry of another kind fails.
Error makeDirectories(const std::string& path, mode_t mode);

struct TemporaryFile {
  UniqueFd fd;  // open for reading and writing
  std::string path;
};

// Creates a new file folder/<prefix><random><suffix> exclusively (never replacing an entry), with
// mode reduced by the file-creation mask.
Result<TemporaryFile> createTemporaryFile(const std::string& folder, std::string_view prefix,
                                          std::string_view suffix, mode_t mode);

// stat(2), following symbolic links.
Result<struct stat> fileStatus(const std::string& path);
// The same where a failure is an answer rather than an error (does it exist?): no message is
// made for it.
std::optional<struct stat> fileStatusIfAny(const std::string& path);
// lstat(2): a symbolic link is described itself.
Result<struct stat> linkStatus(const std::string& path);

}  // namespace tavolin
