#pragma once

#include <string>

#include "jobs/download_status.h"
#include "jobs/job_liveness.h"
#include "platform/file_time.h"

namespace tavolin {

// Whether readStatus reads the destination file into Directory. Directory is never sent, so a
// caller that only reports statuses skips the file.
enum class DestinationFile { read, skip };

// The record of a job whose status file cannot be read or decoded: "error" with "Download task
// was not found.".
downloadStatus jobNotFoundStatus();

// The status of job jobID as reported to the extension, from its job files in
// applicationFolder. Never fails: a missing or undecodable status file reads as "error" with
// "Download task was not found.", a "running" one whose worker is gone (jobs/job_liveness.h) as
// "error" with "The download worker stopped responding.". Fills in FilesExist for "done", CanCancel
// and Cancelling for "running", and Directory from the destination file unless told to skip it.
downloadStatus readStatus(const std::string& applicationFolder, const std::string& jobID,
                          DestinationFile destination = DestinationFile::read);

// The same, with the current time given.
downloadStatus readStatus(const std::string& applicationFolder, const std::string& jobID,
                          FileTime now, DestinationFile destination = DestinationFile::read);

}  // namespace tavolin
