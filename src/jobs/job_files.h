#pragma once

// The files that hold a job's state, directly in the application folder. The job ID must already
// have matched the job ID pattern, so no name can leave the folder.

#include <string>
#include <string_view>

namespace tavolin {

// The job's downloadStatus as JSON.
std::string statusFilePath(std::string_view applicationFolder, std::string_view jobID);
// The destination folder's path as raw bytes.
std::string destinationFilePath(std::string_view applicationFolder, std::string_view jobID);
// Empty; its existence asks the worker to stop.
std::string cancelMarkerPath(std::string_view applicationFolder, std::string_view jobID);
// Empty; the advisory lock on it keeps two saves of one job apart.
std::string saveLockPath(std::string_view applicationFolder, std::string_view jobID);

}  // namespace tavolin
