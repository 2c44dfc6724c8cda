#pragma once

// The intent record of a Telegram save: a job file (the job ID followed by ".intent") written
// before the save writes anything into the chat folder, naming that folder, and rewritten with the
// identity of the file that is about to take the user's name before each claim. A save killed
// between placing its video and writing its status leaves it behind, and the repeat of the same
// request adopts the earlier placement instead of placing a second copy. Removed once the status
// file records the job.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

struct PlacementIntent {
  std::string Folder;       // the chat folder, absolute
  std::string Name;         // the file name asked for
  std::int64_t Device = 0;  // the file about to take the name: its device and inode, 0 while
  std::int64_t Inode = 0;   //   nothing is being placed yet
  std::int64_t Size = 0;    // its size in bytes
};

std::string intentFilePath(std::string_view applicationFolder, std::string_view jobID);

// Reads the job's intent record; fails when there is none or it cannot be read or decoded.
Result<PlacementIntent> readIntent(const std::string& applicationFolder, std::string_view jobID);

// Writes the job's intent record whole, replacing any earlier one in one step.
Error writeIntent(const std::string& applicationFolder, std::string_view jobID,
                  const PlacementIntent& intent);

// Removes the job's intent record; one that is not there counts as removed.
Error removeIntent(const std::string& applicationFolder, std::string_view jobID);

}  // namespace tavolin
