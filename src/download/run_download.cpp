#include "download/run_download.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/path.h"
#include "download/download_title.h"
#include "download/find_tool.h"
#include "download/prepare_download.h"
#include "download/worker_command.h"
#include "download/worker_downloader.h"
#include "download/worker_folder.h"
#include "download/worker_request.h"
#include "jobs/download_status.h"
#include "jobs/failure_log.h"
#include "jobs/job_files.h"
#include "jobs/leftovers.h"
#include "jobs/save_lock.h"
#include "platform/file.h"
#include "platform/seams.h"
#include "save/save_video.h"

namespace tavolin {

namespace {

constexpr char downloadFailed[] = "Download failed.";
constexpr char cannotWrite[] = "tavolin Video Downloader cannot write to the selected folder.";
constexpr char downloadCanceled[] = "Download canceled.";
constexpr std::chrono::hours downloaderTimeLimit(6);

// Clean-up registered as soon as the thing it undoes exists; on the way out the steps run in
// reverse order of registration. Steps that capture locals declared after this object must
// capture them by value: those are gone by the time the steps run.
class ExitSteps {
 public:
  ExitSteps() = default;
  ~ExitSteps() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
  }
  ExitSteps(const ExitSteps&) = delete;
  ExitSteps& operator=(const ExitSteps&) = delete;

  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

// The job's lock, held for the worker's whole life: as long as it is held, nothing the job has in
// the destination folder is anyone else's to remove, and the job counts as at work.
Result<SaveLock> lockJob(const std::string& applicationFolder, const std::string& jobID) {
  return lockSaveWithin(saveLockPath(applicationFolder, jobID), momentaryLockWait);
}

// What the failure log of a job that ends in "error" is made of.
struct FailureReport {
  std::string downloaderOutput;  // the end of its standard error
  bool outputCut = false;
  std::string reason;                // the worker's own: what failed, and the system's words
  std::vector<std::string> secrets;  // the request's cookie values, never written
};

// The job's end is never lost to a full volume (an internal disk filled while the video goes to
// an external drive): a final status that cannot be written is tried again every second for ten
// minutes. The worker keeps the job's lock meanwhile, so the job reads as running until then.
constexpr std::chrono::minutes finalStatusPatience(10);
constexpr std::chrono::seconds finalStatusRetry(1);

// Whether it had to wait.
bool writeFinalStatus(const std::string& path, const downloadStatus& status) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit(finalStatusPatience);
  bool waited = false;
  while (writeJSON(path, status) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(finalStatusRetry);
    waited = true;
  }
  return waited;
}

downloadStatus finalStatus(const char* state, const char* text) {
  downloadStatus status;
  status.State = state;
  status.Message = text;
  return status;
}

}  // namespace

Error runDownload(const std::string& applicationFolder, const std::string& jobID) {
  const std::string statusPath = statusFilePath(applicationFolder, jobID);
  const std::string cancelPath = cancelMarkerPath(applicationFolder, jobID);
  // Written last on every way out, after everything else has been removed.
  downloadStatus outcome = finalStatus("error", downloadFailed);
  // Why the job failed, written as its failure log just before the final status.
  FailureReport report;
  const auto fail = [&](std::string_view what, const Error& error) {
    report.reason = what.empty() ? error.described() : std::string(what) + ": " + error.described();
    return error;
  };
  // Declared before the exit steps, so released after all of them.
  auto lock = lockJob(applicationFolder, jobID);
  ExitSteps exitSteps;
  exitSteps.add([&] {
    const std::string logPath = failureLogPath(applicationFolder, jobID);
    if (outcome.State == "error") {
      (void)writeFailureLog(logPath, failureLogLines(report.downloaderOutput, report.outputCut,
                                                     report.reason, report.secrets));
    } else {
      ::unlink(logPath.c_str());  // of an earlier worker of this job
    }
    // A worker without the job's lock (a second one, or one without an application folder) has
    // no job to keep: it tries once.
    if (!lock.ok()) {
      (void)writeJSON(statusPath, outcome);
      return;
    }
    // A cancel asked for while the status waited for room is of no more use.
    if (writeFinalStatus(statusPath, outcome)) ::unlink(cancelPath.c_str());
  });
  // A second worker of this job.
  if (!lock.ok()) return fail("Another worker of this job holds its lock", lock.error());
  exitSteps.add([&] { ::unlink(cancelPath.c_str()); });

  auto request = readWorkerRequest(STDIN_FILENO);
  if (!request.ok()) return fail("The request could not be read", request.error());
  const message& job = request.value();
  if (job.EdgeSiteCookies)
    for (const auto& cookie : *job.EdgeSiteCookies) report.secrets.push_back(cookie.Value);

  auto prepared = prepareDownload(applicationFolder, job);
  if (!prepared.ok()) {
    outcome.Message = prepared.error().message();
    return fail("", prepared.error());
  }
  if (!prepared.value().cookieFile.empty())
    exitSteps.add([path = prepared.value().cookieFile] { ::unlink(path.c_str()); });

  // What jobs that are over left in this folder goes before this job adds its own.
  (void)reclaimLeftovers(applicationFolder, job.Directory, jobID);
  auto workFolder = createWorkFolder(job.Directory, jobID);
  if (!workFolder.ok()) {
    outcome.Message = cannotWrite;
    return fail("The work folder could not be made in the selected folder", workFolder.error());
  }
  exitSteps.add([path = workFolder.value()] { removeTree(path); });

  auto ytDlp = findTool(applicationFolder, "yt-dlp");
  if (!ytDlp.ok()) return fail("", ytDlp.error());
  auto ffmpeg = findTool(applicationFolder, "ffmpeg");
  if (!ffmpeg.ok()) return fail("", ffmpeg.error());

  // The ticker and the time limit live in runDownloader and end with it: the downloader has
  // been waited for before anything here is removed.
  DownloaderRun run;
  run.program = ytDlp.value();
  run.arguments = downloaderArguments(std::move(prepared.value().arguments), ffmpeg.value(), job);
  run.workFolder = workFolder.value();
  run.statusPath = statusPath;
  run.cancelMarkerPath = cancelPath;
  run.deadline = std::chrono::steady_clock::now() + timeLimit(downloaderTimeLimit);
  auto end = runDownloader(run);
  if (!end.ok()) return fail("The downloader could not be started", end.error());
  report.downloaderOutput = std::move(end.value().errorOutput);
  report.outputCut = end.value().errorOutputCut;

  // Cancelled wins over everything, a finished download included: its file goes with the work
  // folder.
  if (end.value().cancelled || fileStatusIfAny(cancelPath)) {
    outcome = finalStatus("cancelled", downloadCanceled);
    return Error::none();
  }
  if (end.value().failure) return fail("", end.value().failure);

  auto produced = producedFile(workFolder.value());
  if (!produced.ok()) return fail("", produced.error());
  const std::string name =
      downloadTitle(job.Title) + "_" + job.Filename + extensionOf(produced.value().name);
  // The downloaded file is the worker's alone and lies on the destination's volume: where it
  // cannot be linked it is moved, and the work folder removed on the way out no longer holds it.
  const std::string wanted = joinPath({job.Directory, name});
  auto placed = saveVideo(joinPath({workFolder.value(), produced.value().name}), wanted,
                          produced.value().size, jobID, SourceUse::mayMove);
  if (!placed.ok()) return fail("The video could not be placed as " + wanted, placed.error());

  outcome = downloadStatus{};
  outcome.State = "done";
  outcome.Files = {placed.take()};
  outcome.TotalBytes = produced.value().size;
  outcome.Progress = 100;
  return Error::none();
}

}  // namespace tavolin
