#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace tavolin {

// Places the finished file source at wantedPath, or at the first free numbered variant of it
// ("Clip.mp4", "Clip (2).mp4", "Clip (3).mp4", ...), without ever overwriting anything: names are
// claimed only by creating them. A hard link is tried first; where linking is impossible the
// bytes are copied into a hidden file (0600) in the destination folder that must end up
// expectedSize bytes long, flushed, and renamed to the free name by a rename that refuses to
// replace (where the file system cannot do that, the copy goes straight into a name created
// exclusively). A copy cut short never stands under the wanted name. Returns the
// final path, or one of the messages
//   "Could not open the completed video."
//   "Could not write the video to the selected folder."
//   "Could not save the complete video."
// The source is never changed, moved or removed.
Result<std::string> saveVideo(const std::string& source, const std::string& wantedPath,
                              std::int64_t expectedSize);

// saveVideo with the link call given, so tests can make linking fail on chosen names.
Result<std::string> saveVideoLinkingWith(const std::function<int(const char*, const char*)>& link,
                                         const std::string& source, const std::string& wantedPath,
                                         std::int64_t expectedSize);

}  // namespace tavolin
