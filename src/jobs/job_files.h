#pragma once

// The files that hold a job's state, directly in the application folder. The job ID must already
// have matched the job ID pattern, so no name can leave the folder.

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// The job's downloadStatus as JSON.
std::string statusFilePath(std::string_view applicationFolder, std::string_view jobID);
// The destination folder's path as raw bytes.
std::string destinationFilePath(std::string_view applicationFolder, std::string_view jobID);
// Empty; its existence asks the worker to stop.
std::string cancelMarkerPath(std::string_view applicationFolder, std::string_view jobID);
// Empty; the advisory lock on it keeps two saves of one job apart.
std::string saveLockPath(std::string_view applicationFolder, std::string_view jobID);
// Text; why a download ended in "error", for the person who asks (jobs/failure_log.h).
std::string failureLogPath(std::string_view applicationFolder, std::string_view jobID);

// The job ID of a job file's name "<ID><suffix>" (suffix ".status", ".intent", …), or nothing
// when the name is not that.
std::optional<std::string_view> jobIDOfFileName(std::string_view name, std::string_view suffix);

// The most a job file read here may hold, far above any record this program writes. A larger
// file counts as unreadable, so a planted or damaged one costs no more than this to look at.
inline constexpr std::size_t maxJobFileBytes = 64 * 1024;

// The content of the job file at path, at most maxJobFileBytes; anything that is not a regular
// file of that size fails, without blocking. When status is given it receives the file's status.
Result<std::string> readJobFile(const std::string& path, struct stat* status = nullptr);

// Creates the cancel marker at path (mode 0600) or empties the one there. Fails without touching
// anything when the entry at path is not a regular file: a symbolic link is not followed and a
// FIFO does not block the open.
Error createCancelMarker(const std::string& path);

}  // namespace tavolin
