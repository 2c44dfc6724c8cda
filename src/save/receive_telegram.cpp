#include "save/receive_telegram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/save_lock.h"
#include "jobs/write_file.h"
#include "platform/file.h"
#include "platform/full_sync.h"
#include "save/clean_segment.h"
#include "save/download_directory.h"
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

  // Held until the partial file below is closed and removed: declared first, released last.
  auto lock = lockSave(saveLockPath(applicationFolder, request.ID));
  if (!lock.ok()) return Error(alreadySaving);

  const std::string statusPath = statusFilePath(applicationFolder, request.ID);
  struct stat status {};
  if (::lstat(statusPath.c_str(), &status) == 0 || errno != ENOENT) return Error(alreadyRecorded);

  auto created = createTemporaryFile(chatFolder, ".tavolin-", ".partial", 0600);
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

  // The partial file is ours alone and lies in the chat folder: where it cannot be linked it is
  // moved into place, and the removal of its name on the way out then finds nothing.
  auto placed = saveVideo(partial.path(), joinPath({chatFolder, request.Filename}),
                          request.TotalBytes, SourceUse::mayMove);
  if (!placed.ok()) return placed.error();

  downloadStatus done;
  done.State = "done";
  done.Files = {placed.value()};
  done.TotalBytes = request.TotalBytes;
  done.Progress = 100;

  const std::string destinationPath = destinationFilePath(applicationFolder, request.ID);
  if (Error e = writeFile(destinationPath, chatFolder, 0600)) {
    ::unlink(placed.value().c_str());
    return e;
  }
  if (Error e = writeJSON(statusPath, done)) {
    ::unlink(placed.value().c_str());
    ::unlink(destinationPath.c_str());
    return e;
  }
  return answer(out, {{"id", Json(request.ID)}});
}

}  // namespace tavolin
