#include "save/receive_telegram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "base/path.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/leftovers.h"
#include "jobs/placement_intent.h"
#include "jobs/save_lock.h"
#include "jobs/write_file.h"
#include "platform/file.h"
#include "platform/full_sync.h"
#include "save/clean_segment.h"
#include "save/download_directory.h"
#include "save/earlier_placement.h"
#include "save/save_video.h"
#include "save/telegram_chunk_reader.h"
#include "wire/frame.h"

namespace tavolin {

namespace {

constexpr char invalidRequest[] = "Invalid Telegram download filename or destination.";
constexpr char alreadySaving[] = "This Telegram file is already being saved.";
constexpr char alreadyRecorded[] = "This Telegram download has already been recorded.";
constexpr char incomplete[] = "The Telegram video is incomplete.";

bool validRequest(const message& request) {
  return matchesJobID(request.ID) && !request.Directory.empty() && request.TotalBytes > 0 &&
         cleanSegment(request.Folder) && matchesTelegramFolder(request.Folder) &&
         cleanSegment(request.Filename) && matchesTelegramFilename(request.Filename) &&
         matchesVideoExt(extensionOf(request.Filename));
}

// The partial file: closed, then its name removed, on every way out.
class PartialFile {
 public:
  explicit PartialFile(TemporaryFile file) : file_(std::move(file)) {}
  ~PartialFile() {
    file_.fd.reset();
    ::unlink(file_.path.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  int fd() const { return file_.fd.get(); }
  const std::string& path() const { return file_.path; }

  // Flushes the bytes to stable storage and closes the file; both failures are reported.
  Error finish() {
    Error synced = fullSync(file_.fd.get(), file_.path);
    Error closed = file_.fd.close(file_.path);
    if (synced && closed) return Error(synced.message() + "\n" + closed.message());
    return synced ? synced : closed;
  }

 private:
  TemporaryFile file_;
};

// The job's intent record is removed on the way out unless it is to be kept: while it names a file
// of an earlier receive that may still stand unrecorded in the chat folder.
class IntentRecord {
 public:
  IntentRecord(const std::string& applicationFolder, std::string_view jobID, bool keep)
      : applicationFolder_(applicationFolder), jobID_(jobID), keep_(keep) {}
  ~IntentRecord() {
    if (!keep_) (void)removeIntent(applicationFolder_, jobID_);
  }
  IntentRecord(const IntentRecord&) = delete;
  IntentRecord& operator=(const IntentRecord&) = delete;

  void drop() { keep_ = false; }

 private:
  const std::string& applicationFolder_;
  std::string_view jobID_;
  bool keep_;
};

Error answer(Writer& out, response reply) {
  return writeReply(out, reply);
}

}  // namespace

Error receiveTelegram(Reader& in, Writer& out, const std::string& homeFolder,
                      const std::string& applicationFolder, const message& request) {
  if (!validRequest(request)) return Error(invalidRequest);

  auto folder = downloadDirectory(homeFolder, request.Directory, {"Telegram", request.Folder});
  if (!folder.ok()) return folder.error();
  const std::string& chatFolder = folder.value();

  if (Error e = makeDirectories(applicationFolder, 0700)) return e;

  // Held until the partial file below is closed and removed: declared first, released last. A
  // process that holds it for a moment is waited for; another save of this job holds it longer.
  auto lock = lockSaveWithin(saveLockPath(applicationFolder, request.ID), momentaryLockWait);
  if (!lock.ok()) return Error(alreadySaving);

  const std::string statusPath = statusFilePath(applicationFolder, request.ID);
  struct stat status {};
  if (::lstat(statusPath.c_str(), &status) == 0 || errno != ENOENT) {
    // An intent left by a receive killed after it recorded the job is of no more use.
    (void)removeIntent(applicationFolder, request.ID);
    return Error(alreadyRecorded);
  }

  // A receive of this job killed after its video took the user's name left that video
  // unrecorded; its identity stays in the intent record until this receive looks for it.
  const auto earlier =
      earlierPlacementIntent(applicationFolder, request.ID, chatFolder, request.Filename);
  (void)reclaimLeftovers(applicationFolder, chatFolder, request.ID);
  PlacementIntent intent{.Folder = chatFolder, .Name = request.Filename};
  if (earlier) intent = *earlier;
  if (Error e = writeIntent(applicationFolder, request.ID, intent)) return e;
  // Declared before the partial file: removed after it, unless it names the earlier video.
  IntentRecord intentRecord(applicationFolder, request.ID, earlier.has_value());

  auto created = createJobHiddenFile(chatFolder, request.ID, ".partial");
  if (!created.ok()) return created.error();
  PartialFile partial(created.take());

  if (Error e = answer(out, {{"ready", Json(true)}})) return e;

  TelegramChunkReader reader;
  std::int64_t remaining = request.TotalBytes;
  for (;;) {
    if (Error e = reader.next(in)) return e.isEndOfInput() ? Error::none() : e;
    if (reader.abort()) return Error::none();
    if (reader.finish()) break;
    const auto size = static_cast<std::int64_t>(reader.chunk().size());
    if (size == 0 || size != std::min(remaining, telegramChunkSize)) return Error(incomplete);
    if (Error e = writeAll(partial.fd(), reader.chunk(), partial.path())) return e;
    remaining -= size;
    if (Error e = answer(out, {{"ok", Json(true)}})) return e;
  }

  if (remaining != 0) return Error(incomplete);
  if (Error e = partial.finish()) return e;

  // The video an earlier receive placed and did not record is recorded now; the partial file is
  // then removed on the way out like any other.
  std::optional<std::string> placed;
  if (earlier)
    placed = findEarlierPlacement(chatFolder, request.Filename, *earlier, request.TotalBytes);
  intentRecord.drop();
  if (!placed) {
    // The partial file is ours alone and lies in the chat folder: where it cannot be linked it is
    // moved into place, and the removal of its name on the way out then finds nothing.
    auto saved = saveVideo(partial.path(), joinPath({chatFolder, request.Filename}),
                           request.TotalBytes, request.ID, SourceUse::mayMove,
                           recordingPlacement(applicationFolder, request.ID, intent));
    if (!saved.ok()) return saved.error();
    placed = saved.take();
  }

  downloadStatus done;
  done.State = "done";
  done.Files = {*placed};
  done.TotalBytes = request.TotalBytes;
  done.Progress = 100;

  const std::string destinationPath = destinationFilePath(applicationFolder, request.ID);
  if (Error e = writeFile(destinationPath, chatFolder, 0600)) {
    ::unlink(placed->c_str());
    return e;
  }
  if (Error e = writeJSON(statusPath, done)) {
    ::unlink(placed->c_str());
    ::unlink(destinationPath.c_str());
    return e;
  }
  (void)removeIntent(applicationFolder, request.ID);
  return answer(out, {{"id", Json(request.ID)}});
}

}  // namespace tavolin
