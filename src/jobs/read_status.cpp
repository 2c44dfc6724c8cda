#include "jobs/read_status.h"

#include <sys/stat.h>

#include "jobs/job_files.h"
#include "platform/file.h"

namespace tavolin {

namespace {

downloadStatus errorStatus(std::string message) {
  downloadStatus status;
  status.State = "error";
  status.Message = std::move(message);
  return status;
}

// The placed file counts as present when it is, through any links, a non-empty regular file.
bool placedFileExists(const std::string& path) {
  auto status = fileStatusIfAny(path);
  return status && S_ISREG(status->st_mode) && status->st_size > 0;
}

}  // namespace

downloadStatus jobNotFoundStatus() {
  return errorStatus("Download task was not found.");
}

downloadStatus readStatus(const std::string& applicationFolder, const std::string& jobID,
                          DestinationFile destination) {
  return readStatus(applicationFolder, jobID, std::chrono::system_clock::now(), destination);
}

downloadStatus readStatus(const std::string& applicationFolder, const std::string& jobID,
                          FileTime now, DestinationFile destination) {
  const std::string statusFile = statusFilePath(applicationFolder, jobID);
  // The status of the file that was read, so its age is the age of the record it held.
  struct stat statusFileStatus {};
  auto text = readJobFile(statusFile, &statusFileStatus);
  downloadStatus status;
  if (!text.ok() || decodeJson(text.value(), status)) return jobNotFoundStatus();

  if (status.State == "done" && !status.Files.empty())
    status.FilesExist = placedFileExists(status.Files.front());

  if (status.State == "running") {
    if (!workerAliveNow(applicationFolder, jobID, modificationTime(statusFileStatus), now))
      return errorStatus("The download worker stopped responding.");
    const bool markerFound =
        fileStatusIfAny(cancelMarkerPath(applicationFolder, jobID)).has_value();
    status.Cancelling = markerFound;
    status.CanCancel = !markerFound;
  }

  if (destination == DestinationFile::read) {
    auto directory = readJobFile(destinationFilePath(applicationFolder, jobID));
    if (directory.ok()) status.Directory = directory.take();
  }
  return status;
}

}  // namespace tavolin
