#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

// What saveVideo may do with its source where no hard link can place it.
enum class SourceUse {
  // The source belongs to someone else (the browser's staging file): it is copied.
  keep,
  // The source is the caller's own file, on the destination's file system, removed by the caller
  // afterwards in any case (the worker's download, the streamed receive's partial file): it is
  // moved into place, and copied only where it cannot be renamed there.
  mayMove,
};

// Called with the status of the file that is about to take a name of the user's, right before
// each claim of one: the source where it is linked or moved into place, the hidden copy where it
// is copied. An error stops the placement before that claim.
using BeforeClaim = std::function<Error(const struct stat& placing)>;

// Places the finished file source at wantedPath, or at the first free numbered variant of it
// ("Clip.mp4", "Clip (2).mp4", "Clip (3).mp4", ...), without ever overwriting anything: names are
// claimed only by creating them. A hard link is tried first. Where linking is impossible a
// source that may be moved is flushed and renamed to the free name; any other source is copied
// into a hidden file ".tavolin-<jobID>-<6 letters or digits>.copy" (0600) in the destination
// folder, flushed, and renamed to the free name.
// Either rename refuses to replace; where the file system cannot rename that way, the free name
// is first claimed by creating an empty file there exclusively, and the rename replaces that
// placeholder. A source moved or copied must be expectedSize bytes long. A copy cut short never
// stands under the wanted name; a crash at the wrong moment leaves at most an empty placeholder.
// Returns the final path, or one of the messages
//   "Could not open the completed video."
//   "Could not write the video to the selected folder."
//   "Could not save the complete video."
// ("Could not write the video to the selected folder." too when beforeClaim fails).
// The source is never changed or removed; with SourceUse::mayMove it may be gone from its path
// on success (it is then the placed file). On failure it is left where it was.
Result<std::string> saveVideo(const std::string& source, const std::string& wantedPath,
                              std::int64_t expectedSize, std::string_view jobID,
                              SourceUse use = SourceUse::keep,
                              const BeforeClaim& beforeClaim = nullptr);

// The calls through which saveVideo claims names, each as its system counterpart: link and
// rename return 0 or -1 with errno set; renameExclusive returns 0 or an error number (see
// platform/rename_exclusive.h). Tests replace them to make them fail on chosen names.
struct NameClaims {
  std::function<int(const char*, const char*)> link;
  std::function<int(const char*, const char*)> renameExclusive;
  std::function<int(const char*, const char*)> rename;

  // The system's own calls.
  static NameClaims systemCalls();
};

// saveVideo through the given calls.
Result<std::string> saveVideoWith(const NameClaims& claims, const std::string& source,
                                  const std::string& wantedPath, std::int64_t expectedSize,
                                  std::string_view jobID, SourceUse use = SourceUse::keep,
                                  const BeforeClaim& beforeClaim = nullptr);

// The names saveVideo tries for one wanted path, in order: the path itself, then "stem (2)ext",
// "stem (3)ext", ... The extension runs from the last "." of the last element; a name without
// one has none.
class NameCandidates {
 public:
  explicit NameCandidates(const std::string& wantedPath);

  const std::string& current() const { return current_; }
  // The current name is taken: move on to the next number.
  void advance();

 private:
  std::string current_;
  std::string stem_;
  std::string extension_;
  std::int64_t counter_ = 2;
};

// Creates folder/.tavolin-<jobID>-<6 letters or digits><suffix> exclusively, mode 0600 reduced
// by the file-creation mask: the hidden files of a job in a folder of the user's carry its ID.
Result<TemporaryFile> createJobHiddenFile(const std::string& folder, std::string_view jobID,
                                          std::string_view suffix);

}  // namespace tavolin
