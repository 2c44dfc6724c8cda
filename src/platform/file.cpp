#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "platform/random.h"
#include "platform/system_error.h"

namespace tavolin {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(release());
}

Error UniqueFd::close(std::string_view path) {
  if (fd_ < 0) return Error::none();
  // Never retried: the descriptor is released even when close reports a failure.
  if (::close(release()) != 0) return systemError("close", path, errno);
  return Error::none();
}

namespace {

// Reads the regular file at path to its end, failing once more than limit bytes were read.
Result<std::string> readRegularFile(const std::string& path, std::size_t limit,
                                    struct stat* status) {
  // O_NONBLOCK keeps a FIFO without a writer from holding the open; the type check below
  // refuses it and every other kind of entry that is not a plain file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return systemError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("fstat", path, errno);
  if (S_ISDIR(st.st_mode)) return systemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("read " + path + ": not a regular file");

  // One byte more than the claimed size: a short read then means the end was reached. Past the
  // limit one byte more is all it takes to know the file is too large.
  const std::size_t most = limit == std::string::npos ? limit : limit + 1;
  const std::size_t claimed = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  const std::size_t capacity = std::min(claimed, most - 1) + 1;
  std::string content;
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(used == 0 ? capacity : std::min(used * 2, most));
    const std::size_t room = content.size() - used;
    ssize_t n = ::read(fd.get(), content.data() + used, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    used += static_cast<std::size_t>(n);
    if (used > limit) return systemError("read", path, EFBIG);
    if (static_cast<std::size_t>(n) < room) break;
  }
  content.resize(used);
  if (status != nullptr) *status = st;
  return content;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path, struct stat* status) {
  return readRegularFile(path, std::string::npos, status);
}

Result<std::string> readFileUpTo(const std::string& path, std::size_t limit, struct stat* status) {
  return readRegularFile(path, limit, status);
}

Error writeAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("write", path, errno);
    }
    // A write that takes nothing would loop for ever; no real file does this.
    if (n == 0) return systemError("write", path, EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error::none();
}

namespace {

// The path without its last element, as written; "" when nothing is left to look at.
std::string parentOf(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";  // "/" or empty
  std::size_t slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return "";  // relative, single element: the working folder
  std::size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

}  // namespace

Error makeDirectories(const std::string& path, mode_t mode) {
  // Walk up to the deepest entry that exists, then create the missing ones downwards.
  if (path.empty()) return systemError("mkdir", path, ENOENT);
  std::vector<std::string> missing;
  for (std::string current = path; !current.empty(); current = parentOf(current)) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) break;
      return systemError("mkdir", current, EEXIST);
    }
    if (errno != ENOENT) return systemError("stat", current, errno);
    missing.push_back(current);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) == 0) continue;
    int err = errno;
    // Someone else may have made it in the meantime.
    struct stat st {};
    if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return systemError("mkdir", *it, err);
  }
  return Error::none();
}

Result<TemporaryFile> createTemporaryFile(const std::string& folder, std::string_view prefix,
                                          std::string_view suffix, mode_t mode) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  // 64 random bits make a collision all but impossible; the bound only stops a broken random
  // source from looping for ever.
  constexpr int attempts = 100;
  std::string base = folder.empty() ? "." : folder;
  if (base.back() != '/') base += '/';
  base += prefix;

  std::string path;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    unsigned char bytes[8];
    if (Error e = randomBytes(bytes, sizeof bytes)) return e;
    path = base;
    for (unsigned char b : bytes) {
      path += hexDigits[b >> 4];
      path += hexDigits[b & 0xf];
    }
    path += suffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TemporaryFile{UniqueFd(fd), path};
    if (errno != EEXIST) return systemError("open", path, errno);
  }
  return systemError("open", path, EEXIST);
}

Result<struct stat> fileStatus(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return systemError("stat", path, errno);
  return st;
}

std::optional<struct stat> fileStatusIfAny(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Result<struct stat> linkStatus(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return systemError("lstat", path, errno);
  return st;
}

}  // namespace tavolin
