#include "save/telegram_staging_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "base/path.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/leftovers.h"
#include "jobs/placement_intent.h"
#include "jobs/read_status.h"
#include "jobs/save_lock.h"
#include "jobs/write_file.h"
#include "platform/file.h"
#include "save/clean_segment.h"
#include "save/download_directory.h"
#include "save/earlier_placement.h"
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
  // Held until this function returns, whichever way. A process that holds it for a moment is
  // waited for; another save of this job holds it longer.
  auto lock = lockSaveWithin(saveLockPath(applicationFolder, request.ID), momentaryLockWait);
  if (!lock.ok()) return Error(alreadySaving);

  const downloadStatus recorded = readStatus(applicationFolder, request.ID);
  if (recorded.State == "done") {
    // An intent left by a save killed after it recorded the job is of no more use.
    (void)removeIntent(applicationFolder, request.ID);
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

  const std::string destinationPath = destinationFilePath(applicationFolder, request.ID);
  const std::string statusPath = statusFilePath(applicationFolder, request.ID);
  downloadStatus done;
  done.State = "done";
  done.TotalBytes = size;
  done.Progress = 100;

  // What jobs that are over left in the chat folder goes, this job's killed runs' included.
  (void)reclaimLeftovers(applicationFolder, folder, request.ID);
  // A save of this job killed after its video took the user's name left that video unrecorded:
  // it is recorded now instead of being placed a second time.
  if (const auto earlier =
          earlierPlacementIntent(applicationFolder, request.ID, folder, request.Filename)) {
    if (const auto placed = findEarlierPlacement(folder, request.Filename, *earlier, size)) {
      if (Error e = writeFile(destinationPath, folder, 0600)) return e;
      done.Files = {*placed};
      if (Error e = writeJSON(statusPath, done)) {
        ::unlink(placed->c_str());
        (void)removeIntent(applicationFolder, request.ID);
        return e;
      }
      (void)removeIntent(applicationFolder, request.ID);
      return idReply(request.ID);
    }
  }

  if (Error e = writeFile(destinationPath, folder, 0600)) return e;
  // Names the chat folder before anything is written there; removed on every way out but a kill.
  const PlacementIntent intent{.Folder = folder, .Name = request.Filename};
  if (Error e = writeIntent(applicationFolder, request.ID, intent)) return e;
  struct IntentRemoval {
    const std::string& applicationFolder;
    const std::string& jobID;
    ~IntentRemoval() { (void)removeIntent(applicationFolder, jobID); }
  } intentRemoval{applicationFolder, request.ID};

  // The staging file is the browser's: linked or copied, never moved.
  auto placed =
      saveVideo(source, joinPath({folder, request.Filename}), size, request.ID, SourceUse::keep,
                recordingPlacement(applicationFolder, request.ID, intent));
  if (!placed.ok()) return placed.error();

  done.Files = {placed.value()};
  if (Error e = writeJSON(statusPath, done)) {
    // Without a record the file would belong to no job; a repeated request places it anew.
    ::unlink(placed.value().c_str());
    return e;
  }
  return idReply(request.ID);
}

}  // namespace tavolin
