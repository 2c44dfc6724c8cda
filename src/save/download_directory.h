#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tavolin {

// The destination folder for a save: requestedFolder (home + "/Downloads" when empty), which must
// be absolute and an existing folder, cleaned lexically, with each of subFolders below it created
// in turn (0755 under the file-creation mask) or reused when it already is a real folder.
// Fails with one of the user-facing messages, checked in this order:
//   "Enter an absolute macOS folder path."
//   "The download folder does not exist or is inaccessible."
//   "Invalid creator download folder."
//   "Could not create the creator download folder."
//   "The creator download folder is inaccessible."
// Sub-folders created before a failure are kept; nothing that existed is changed.
Result<std::string> downloadDirectory(const std::string& homeFolder,
                                      const std::string& requestedFolder,
                                      const std::vector<std::string>& subFolders);

}  // namespace tavolin
