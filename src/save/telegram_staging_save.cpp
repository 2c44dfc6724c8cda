#include "save/telegram_staging_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "base/path.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/read_status.h"
#include "jobs/save_lock.h"
#include "jobs/write_file.h"
#include "platform/file.h"
#include "save/clean_segment.h"
#include "save/download_directory.h"
#include "save/save_video.h"

namespace tavolin {

namespace {

constexpr const char* invalidStagingFile = "Invalid Telegram staging file.";
constexpr const char* invalidFilename = "Invalid Telegram download filename.";
constexpr const char* alreadySaving = "This Telegram file is already being saved.";
constexpr const char* alreadyRecorded = "This Telegram download has already been recorded.";
constexpr const char* stagingFolderInaccessible = "The Telegram staging folder is inaccessible.";
constexpr const char* stagingFileIncomplete =
    "The Telegram staging file is incomplete or inaccessible.";

constexpr const char* stagingFolderName = "Tavolin-Telegram";

response idReply(const std::string& jobID) {
  response reply;
  reply.emplace("id", Json(jobID));
  return reply;
}

}  // namespace

Error checkTelegramStagingRequest(const message& request) {
  const std::string source = cleanPath(request.Source);
  const std::string extension = extensionOf(source);
  if (!matchesJobID(request.ID) || !source.starts_with('/') ||
      lastElement(parentPath(source)) != stagingFolderName ||
      lastElement(source) != request.ID + extension || !matchesVideoExt(extension) ||
      request.Directory.empty() || request.TotalBytes < 1)
    return Error(invalidStagingFile);

  if (!cleanSegment(request.Folder) || !matchesTelegramFolder(request.Folder) ||
      !cleanSegment(request.Filename) || !matchesTelegramFilename(request.Filename) ||
      extensionOf(request.Filename) != extension)
    return Error(invalidFilename);
  return Error::none();
}

Result<response> saveTelegram(const std::string& homeFolder, const std::string& applicationFolder,
                              const message& request) {
  if (Error e = checkTelegramStagingRequest(request)) return e;
  const std::string source = cleanPath(request.Source);
  const std::string stagingFolder = parentPath(source);

  auto destination = downloadDirectory(homeFolder, request.Directory, {"Telegram", request.Folder});
  if (!destination.ok()) return destination.error();
  const std::string& folder = destination.value();

  if (Error e = makeDirectories(applicationFolder, 0700)) return e;
  // Held until this function returns, whichever way.
  auto lock = lockSave(saveLockPath(applicationFolder, request.ID));
  if (!lock.ok()) return Error(alreadySaving);

  const downloadStatus recorded = readStatus(applicationFolder, request.ID);
  if (recorded.State == "done") {
    if (recorded.Directory == folder && recorded.FilesExist &&
        recorded.TotalBytes == request.TotalBytes)
      return idReply(request.ID);
    return Error(alreadyRecorded);
  }

  // Neither the staging folder nor the staging file may be a symbolic link.
  auto folderStatus = linkStatus(stagingFolder);
  if (!folderStatus.ok() || !S_ISDIR(folderStatus.value().st_mode))
    return Error(stagingFolderInaccessible);
  auto fileStatus = linkStatus(source);
  if (!fileStatus.ok() || !S_ISREG(fileStatus.value().st_mode) ||
      fileStatus.value().st_size != request.TotalBytes)
    return Error(stagingFileIncomplete);
  const std::int64_t size = fileStatus.value().st_size;

  if (Error e = writeFile(destinationFilePath(applicationFolder, request.ID), folder, 0600))
    return e;
  // The staging file is the browser's: linked or copied, never moved.
  auto placed = saveVideo(source, joinPath({folder, request.Filename}), size, SourceUse::keep);
  if (!placed.ok()) return placed.error();

  downloadStatus done;
  done.State = "done";
  done.Files = {placed.value()};
  done.TotalBytes = size;
  done.Progress = 100;
  if (Error e = writeJSON(statusFilePath(applicationFolder, request.ID), done)) {
    // Without a record the file would belong to no job; a repeated request places it anew.
    ::unlink(placed.value().c_str());
    return e;
  }
  return idReply(request.ID);
}

}  // namespace tavolin
