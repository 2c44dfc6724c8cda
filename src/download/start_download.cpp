/*
 * Validates a download request, creates the job's files and hands the job to a worker through a
 * function pointer. The request passes through URL, tool and folder checks before an ID is drawn
 * and anything is written under it. The worker gets an amended copy, while the caller's request
 * stays unchanged. Both job files exist before the worker starts, so it can rely on them from its
 * first moment.
 */
#include "download/start_download.h"

#include <unistd.h>

#include <cstddef>
#include <vector>

#include "download/find_tool.h"
#include "download/job_number.h"
#include "download/video_url.h"
#include "download/worker_handoff.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/write_file.h"
#include "platform/file.h"
#include "platform/random.h"
#include "save/download_directory.h"

namespace tavolin {

namespace {

constexpr const char* invalidCreatorFolder = "Invalid creator download folder.";
constexpr const char* workerNotStarted = "Could not start the macOS download worker.";

}  // namespace

std::string jobIDOf(const std::array<unsigned char, 16>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    // For the byte 0xab the shift gives 10 and the mask 11, which index the digits a and b.
    id += digits[byte >> 4];
    id += digits[byte & 0x0f];
  }
  return id;
}

Result<response> startDownload(const std::string& homeFolder, const std::string& applicationFolder,
                               const message& request) {
  return startDownload(homeFolder, applicationFolder, request, startWorker);
}

Result<response> startDownload(const std::string& homeFolder, const std::string& applicationFolder,
                               const message& request, WorkerStart start) {
  // What can fail without touching the disk comes first, so such a failure leaves nothing behind.
  if (auto url = videoURL(request.URL); !url.ok()) return url.error();
  if (!request.Referer.empty()) {
    if (auto referer = videoURL(request.Referer); !referer.ok()) return referer.error();
  }
  // Only the presence of the tools matters here; the paths found are dropped.
  for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"}) {
    if (auto found = findTool(applicationFolder, tool); !found.ok()) return found.error();
  }
  // Static, so the reference below has an object to bind to when the request has no AuthorFolder,
  // and neither branch copies a vector.
  static const std::vector<std::string> noFolders;
  const std::vector<std::string>& authorFolders =
      request.AuthorFolder ? *request.AuthorFolder : noFolders;
  // Only this action has a required number of names; for others the list goes to downloadDirectory
  // as it is, empty when absent.
  if (request.Action == "downloadAuthorItem" &&
      (authorFolders.size() < 2 || authorFolders.size() > 3))
    return Error(invalidCreatorFolder);

  auto destination = downloadDirectory(homeFolder, request.Directory, authorFolders);
  if (!destination.ok()) return destination.error();
  // The job files are written directly into this folder, so it must exist before the first
  // writeFile.
  if (Error e = makeDirectories(applicationFolder, 0700)) return e;
  std::array<unsigned char, 16> bytes{};
  if (Error e = randomBytes(bytes.data(), bytes.size())) return e;
  const std::string jobID = jobIDOf(bytes);
  auto number = currentJobNumber();
  if (!number.ok()) return number.error();

  message amended = request;
  amended.Directory = destination.value();
  amended.Filename = number.value();

  const std::string destinationFile = destinationFilePath(applicationFolder, jobID);
  const std::string statusFile = statusFilePath(applicationFolder, jobID);
  // The destination is recorded before the status says running, so a job seen as running already
  // has its folder on file.
  if (Error e = writeFile(destinationFile, amended.Directory, 0600)) return e;
  downloadStatus running;
  running.State = "running";
  if (Error e = writeJSON(statusFile, running)) return e;

  // An Error converts to true when it holds a failure, so this branch is the one where no worker
  // was started. The cause itself is not passed on; the reply carries the fixed text.
  if (start(jobID, amended)) {
    // The job never reaches the extension, so nothing of it may stay; failed removals change
    // nothing for the reply.
    ::unlink(statusFile.c_str());
    ::unlink(destinationFile.c_str());
    return Error(workerNotStarted);
  }

  response reply;
  reply.emplace("id", Json(jobID));
  reply.emplace("number", Json(number.value()));
  return reply;
}

}  // namespace tavolin
