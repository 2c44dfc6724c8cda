#include "save/save_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "platform/file.h"
#include "platform/full_sync.h"
#include "platform/rename_exclusive.h"

namespace tavolin {

namespace {

constexpr char openFailed[] = "Could not open the completed video.";
constexpr char createFailed[] = "Could not write the video to the selected folder.";
constexpr char copyFailed[] = "Could not save the complete video.";

// The candidate names for one wanted path: the path itself, then "stem (2)ext", "stem (3)ext",
// ... The extension runs from the last "." of the last element; a name without one has none.
class Candidates {
 public:
  explicit Candidates(const std::string& wantedPath)
      : current_(wantedPath), extension_(extensionOf(wantedPath)) {
    stem_ = wantedPath.substr(0, wantedPath.size() - extension_.size());
  }

  const std::string& current() const { return current_; }
  // The current name is taken: move on to the next number.
  void advance() { current_ = stem_ + " (" + std::to_string(counter_++) + ")" + extension_; }

 private:
  std::string current_;
  std::string stem_;
  std::string extension_;
  std::int64_t counter_ = 2;
};

int linkRetrying(const std::function<int(const char*, const char*)>& link, const char* existing,
                 const char* name) {
  int rc;
  do {
    rc = link(existing, name);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Copies from source to target until the source ends; the number of bytes copied, or -1 when
// reading or writing failed.
std::int64_t copyBytes(int source, int target) {
  std::vector<char> buffer(1 << 20);
  std::int64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return copied;
    if (writeAll(target, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return -1;
    copied += n;
  }
}

// The copy is written whole under a hidden name in the destination folder, flushed, and only
// then given a name of the user's, by a rename that refuses to replace: a copy cut short (the
// process killed, the volume full) never stands under the user's file name.
Result<std::string> copyIntoPlace(int input, Candidates& names, std::int64_t expectedSize) {
  auto temporary = createTemporaryFile(parentPath(names.current()), ".tavolin-", ".copy", 0600);
  if (!temporary.ok()) return Error(createFailed);
  const std::string hidden = temporary.value().path;
  UniqueFd output = std::move(temporary.value().fd);
  const std::int64_t copied = copyBytes(input, output.get());
  const bool flushed = copied >= 0 && !fullSync(output.get(), hidden);
  const Error closed = output.close();
  if (!flushed || closed || copied != expectedSize) {
    ::unlink(hidden.c_str());
    return Error(copyFailed);
  }
  for (;;) {
    const int error = renameExclusive(hidden.c_str(), names.current().c_str());
    if (error == 0) return names.current();
    if (error == EEXIST) {
      names.advance();
      continue;
    }
    ::unlink(hidden.c_str());
    if (!renameRefused(error)) return Error(createFailed);
    break;
  }

  // This file system cannot rename that way: copy again, straight into a name created
  // exclusively.
  if (::lseek(input, 0, SEEK_SET) != 0) return Error(openFailed);
  UniqueFd direct;
  for (;;) {
    direct =
        UniqueFd(::open(names.current().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (direct.valid()) break;
    if (errno == EINTR) continue;
    if (errno != EEXIST) return Error(createFailed);
    names.advance();
  }
  const std::int64_t copiedDirectly = copyBytes(input, direct.get());
  const Error closedDirectly = direct.close();
  if (copiedDirectly < 0 || closedDirectly || copiedDirectly != expectedSize) {
    ::unlink(names.current().c_str());
    return Error(copyFailed);
  }
  return names.current();
}

}  // namespace

// saveVideo with the link call given, so tests can make linking fail at a chosen name.
Result<std::string> saveVideoLinkingWith(const std::function<int(const char*, const char*)>& link,
                                         const std::string& source, const std::string& wantedPath,
                                         std::int64_t expectedSize) {
  Candidates names(wantedPath);

  // A link claims the name only if it is free, and costs no copying.
  for (;;) {
    if (linkRetrying(link, source.c_str(), names.current().c_str()) == 0) return names.current();
    if (errno != EEXIST) break;
    names.advance();
  }

  // Linking is impossible here (another volume, no hard links): copy, going on with the name the
  // link stopped at. The source stays open until we return.
  UniqueFd input;
  do {
    input = UniqueFd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!input.valid() && errno == EINTR);
  if (!input.valid()) return Error(openFailed);
  return copyIntoPlace(input.get(), names, expectedSize);
}

Result<std::string> saveVideo(const std::string& source, const std::string& wantedPath,
                              std::int64_t expectedSize) {
  return saveVideoLinkingWith(::link, source, wantedPath, expectedSize);
}

}  // namespace tavolin
