#pragma once

// The download worker's work folder: a hidden folder inside the destination where the
// downloader runs, the file it produced, and the folder's removal.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/file_tree.h"  // removeTree, for the work folder

namespace tavolin {

// Creates folder/.tavolin-<jobID>-<random suffix> with mode 0700 (reduced by the file-creation
// mask), never reusing an existing entry. Returns its path.
Result<std::string> createWorkFolder(const std::string& folder, const std::string& jobID);

struct ProducedFile {
  std::string name;  // in the work folder
  std::int64_t size = 0;
};

// The downloaded video in the work folder: of its entries in byte order of their names, the
// first one whose name begins with "video." and ends in a video extension, that is itself (not
// through a link) a regular file, and is not empty. Fails when the folder cannot be listed, and
// with "No video file was produced." when no entry qualifies.
Result<ProducedFile> producedFile(const std::string& workFolder);

}  // namespace tavolin
