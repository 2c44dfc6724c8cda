#include "save/save_video.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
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
#include "platform/system_error.h"

namespace tavolin {

namespace {

constexpr char openFailed[] = "Could not open the completed video.";
constexpr char createFailed[] = "Could not write the video to the selected folder.";
constexpr char copyFailed[] = "Could not save the complete video.";

int linkRetrying(const std::function<int(const char*, const char*)>& link, const char* existing,
                 const char* name) {
  int rc;
  do {
    rc = link(existing, name);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

UniqueFd openRetrying(const std::string& path, int flags) {
  UniqueFd fd;
  do {
    fd = UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
  } while (!fd.valid() && errno == EINTR);
  return fd;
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

// What renameIntoPlace returns when beforeClaim refused: no error number is negative.
constexpr int claimRefused = -1;

// Renames from to the current candidate, or to a later one where that is taken, without
// replacing anything: by a rename that refuses to replace or, where the file system cannot rename
// that way, by claiming the name with an empty file created exclusively and renaming over that
// placeholder. beforeClaim, when given, hears of each claim first, with placing the status of
// from. Returns 0, the candidate then being from's new name, or the error number of the call that
// failed (claimRefused when beforeClaim did), from then being where it was and no placeholder
// left.
int renameIntoPlace(const NameClaims& claims, const char* from, const struct stat& placing,
                    const BeforeClaim& beforeClaim, NameCandidates& names) {
  const auto refused = [&] { return beforeClaim && beforeClaim(placing); };
  for (;;) {
    if (refused()) return claimRefused;
    const int error = claims.renameExclusive(from, names.current().c_str());
    if (error == 0) return 0;
    if (error != EEXIST) {
      if (!renameRefused(error)) return error;
      break;
    }
    names.advance();
  }

  // Only an empty file can stand under the name if we die between these two steps.
  for (;;) {
    if (refused()) return claimRefused;
    const UniqueFd placeholder(
        ::open(names.current().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (placeholder.valid()) break;
    if (errno == EINTR) continue;
    if (errno != EEXIST) return errno;
    names.advance();
  }
  int rc;
  do {
    rc = claims.rename(from, names.current().c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  const int error = errno;
  ::unlink(names.current().c_str());
  return error;
}

std::string wrongSize(std::int64_t size, std::int64_t expected) {
  return "the file holds " + std::to_string(size) + " bytes, not the " + std::to_string(expected) +
         " expected";
}

// The copy is written whole under a hidden name in the destination folder, flushed, and only
// then given a name of the user's: a copy cut short (the process killed, the volume full) never
// stands under the user's file name.
Result<std::string> copyIntoPlace(const NameClaims& claims, int input, NameCandidates& names,
                                  std::int64_t expectedSize, std::string_view jobID,
                                  const BeforeClaim& beforeClaim) {
  auto temporary = createJobHiddenFile(parentPath(names.current()), jobID, ".copy");
  if (!temporary.ok()) return Error(createFailed).withDetail(temporary.error().message());
  const std::string hidden = temporary.value().path;
  UniqueFd output = std::move(temporary.value().fd);
  const std::int64_t copied = copyBytes(input, output.get());
  const int copyError = copied < 0 ? errno : 0;
  const Error flushed = copied >= 0 ? fullSync(output.get(), hidden) : Error::none();
  struct stat placing {};
  const bool measured = ::fstat(output.get(), &placing) == 0;
  const int measureError = measured ? 0 : errno;
  const Error closed = output.close(hidden);
  const auto failed = [&](const char* message, std::string detail) {
    ::unlink(hidden.c_str());
    return Error(message).withDetail(std::move(detail));
  };
  if (copied < 0) return failed(copyFailed, systemError("copy to", hidden, copyError).message());
  if (flushed) return failed(copyFailed, flushed.message());
  if (closed) return failed(copyFailed, closed.message());
  if (copied != expectedSize) return failed(copyFailed, wrongSize(copied, expectedSize));
  if (!measured) return failed(createFailed, systemError("fstat", hidden, measureError).message());
  const int moved = renameIntoPlace(claims, hidden.c_str(), placing, beforeClaim, names);
  if (moved == 0) return names.current();
  return failed(createFailed, moved == claimRefused
                                  ? std::string("the job's record could not be written first")
                                  : systemError("rename", names.current(), moved).message());
}

}  // namespace

NameCandidates::NameCandidates(const std::string& wantedPath)
    : current_(wantedPath), extension_(extensionOf(wantedPath)) {
  stem_ = wantedPath.substr(0, wantedPath.size() - extension_.size());
}

void NameCandidates::advance() {
  current_ = stem_ + " (" + std::to_string(counter_++) + ")" + extension_;
}

Result<TemporaryFile> createJobHiddenFile(const std::string& folder, std::string_view jobID,
                                          std::string_view suffix) {
  // The six "X" become letters and digits, as for the worker's folder (mkdtemp).
  std::string path = joinPath({folder, ".tavolin-" + std::string(jobID) + "-XXXXXX"});
  path += suffix;
  int fd;
  do {
    fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return systemError("open", path, errno);
  return TemporaryFile{UniqueFd(fd), path};
}

NameClaims NameClaims::systemCalls() {
  return {.link = ::link, .renameExclusive = tavolin::renameExclusive, .rename = ::rename};
}

Result<std::string> saveVideoWith(const NameClaims& claims, const std::string& source,
                                  const std::string& wantedPath, std::int64_t expectedSize,
                                  std::string_view jobID, SourceUse use,
                                  const BeforeClaim& beforeClaim) {
  NameCandidates names(wantedPath);

  // A link claims the name only if it is free, and costs no copying. The name it makes is a name
  // of the source itself, links not followed.
  struct stat linked {};
  if (beforeClaim && ::lstat(source.c_str(), &linked) != 0)
    return Error(openFailed).withDetail(systemError("lstat", source, errno).message());
  for (;;) {
    if (beforeClaim && beforeClaim(linked))
      return Error(createFailed).withDetail("the job's record could not be written first");
    if (linkRetrying(claims.link, source.c_str(), names.current().c_str()) == 0)
      return names.current();
    if (errno != EEXIST) break;
    names.advance();
  }

  // Linking is impossible here (another volume, no hard links): move or copy, going on with the
  // name the link stopped at. The source stays open until we return. The caller's own file is
  // opened for writing as well, because some systems flush a file only through a descriptor
  // that may write; one that cannot be is copied.
  bool movable = use == SourceUse::mayMove;
  UniqueFd input = openRetrying(source, movable ? O_RDWR : O_RDONLY);
  if (!input.valid() && movable) {
    movable = false;
    input = openRetrying(source, O_RDONLY);
  }
  if (!input.valid())
    return Error(openFailed).withDetail(systemError("open", source, errno).message());

  struct stat status {};
  if (movable && ::fstat(input.get(), &status) == 0 && S_ISREG(status.st_mode)) {
    // Measured and flushed like a copy, the caller's own file then stands in for the copy.
    if (status.st_size != expectedSize)
      return Error(copyFailed).withDetail(wrongSize(status.st_size, expectedSize));
    if (Error e = fullSync(input.get(), source)) return Error(copyFailed).withDetail(e.message());
    const int moved = renameIntoPlace(claims, source.c_str(), status, beforeClaim, names);
    if (moved == 0) return names.current();
    if (moved == claimRefused)
      return Error(createFailed).withDetail("the job's record could not be written first");
    // It cannot be renamed there (it lies on another file system after all): copy it.
  }
  return copyIntoPlace(claims, input.get(), names, expectedSize, jobID, beforeClaim);
}

Result<std::string> saveVideo(const std::string& source, const std::string& wantedPath,
                              std::int64_t expectedSize, std::string_view jobID, SourceUse use,
                              const BeforeClaim& beforeClaim) {
  return saveVideoWith(NameClaims::systemCalls(), source, wantedPath, expectedSize, jobID, use,
                       beforeClaim);
}

}  // namespace tavolin
