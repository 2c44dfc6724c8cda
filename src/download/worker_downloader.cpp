#include "download/worker_downloader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "download/download_progress.h"
#include "download/job_group.h"
#include "download/output_tail.h"
#include "download/progress_line.h"
#include "download/worker_output.h"
#include "jobs/download_status.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds tickPeriod(500);
// The pause after reading what the downloader printed, before looking for more.
constexpr milliseconds readPause(50);
// How often a downloader whose output has ended, or whose group has been stopped, is looked at
// until it has exited, at most. While its output is open it is looked at on every pass.
constexpr milliseconds exitLookInterval(50);
// How long the output is still read once the downloader has been reaped. What it printed is in
// the pipe already; a process it left behind that keeps the output open (one that left the
// process group, say) is not waited for.
constexpr milliseconds outputGrace(200);

// Milliseconds from now until when, rounded up, 0 when it has passed.
int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60 * 60 * 1000));
}

// The started downloader, in the job's process group. The group is stopped at most once while
// the downloader runs; one that has not been reaped when this ends (no path of runDownloader
// leaves one) is stopped and waited for then.
class Downloader {
 public:
  Downloader(pid_t pid, JobGroup& group) : pid_(pid), group_(group) {}
  ~Downloader() {
    if (reaped_) return;
    stop();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Kills the downloader and everything it started that is still in its process group.
  void stop() {
    if (stopped_ || reaped_) return;
    stopped_ = true;
    group_.stop();
  }
  bool stopped() const { return stopped_; }

  // Reaps the downloader when it has exited, without waiting. True once it has been reaped, or
  // cannot be waited for any more (then status() holds the failure).
  bool reap() {
    if (reaped_) return true;
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) {
      reaped_ = true;
      status_ = status;
    } else if (waited < 0 && errno != EINTR) {
      reaped_ = true;  // not ours to wait for any more
      status_ = systemError("waitpid", "", errno);
    }
    return reaped_;
  }
  bool reaped() const { return reaped_; }
  // The wait status; only once reaped.
  const Result<int>& status() const { return status_; }

 private:
  pid_t pid_;
  JobGroup& group_;
  bool stopped_ = false;
  bool reaped_ = false;
  Result<int> status_ = 0;
};

Error exitFailure(int status, bool timedOut) {
  if (timedOut) return Error("The downloader was stopped at its time limit.");
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return Error::none();
    return Error("The downloader exited with status " + std::to_string(WEXITSTATUS(status)) + ".");
  }
  return Error("The downloader was ended by signal " + std::to_string(WTERMSIG(status)) + ".");
}

// Reads what is there to read from fd, non-blocking, handing each piece to take. False once the
// stream has ended or cannot be read on.
template <class Take>
bool readAvailable(int fd, Take take) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      take(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

Result<DownloaderEnd> runDownloader(const DownloaderRun& run) {
  auto output = makePipe();
  if (!output.ok()) return output.error();
  auto errors = makePipe();
  if (!errors.ok()) return errors.error();
  // Every process of the job, and nothing of it once this worker is gone.
  auto group = JobGroup::start();
  if (!group.ok()) return group.error();
  ChildSpec launch;
  launch.program = run.program;
  launch.arguments = run.arguments;
  launch.workingFolder = run.workFolder;
  launch.standardOutput = output.value().writeEnd.get();
  launch.standardError = errors.value().writeEnd.get();
  launch.processGroup = group.value().id();
  auto pid = startChild(launch);
  // The downloader holds the only write ends now.
  output.value().writeEnd.reset();
  errors.value().writeEnd.reset();
  if (!pid.ok()) return pid.error();
  Downloader downloader(pid.value(), group.value());
  UniqueFd out = std::move(output.value().readEnd);
  UniqueFd err = std::move(errors.value().readEnd);
  for (int fd : {out.get(), err.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  DownloaderEnd end;
  OutputTail errorTail;
  bool timedOut = false;
  downloadStatus running;
  running.State = "running";
  DownloadProgress progress;
  ProgressQueue queue;
  OutputLines lines(queue);
  std::string line;
  line.reserve(maxKeptLineBytes);
  const auto takeLine = [&] {
    if (!queue.take(line)) return;
    if (auto reading = readProgressLine(line)) {
      progress.take(*reading);
      progress.report(running);
    }
  };
  bool errorsOpen = true;
  Clock::time_point nextTick = Clock::now() + tickPeriod;
  // Looking for the downloader's exit between passes: not yet (0), then at growing intervals.
  milliseconds exitLook(0);
  Clock::time_point nextExitLook;
  Clock::time_point readingEnds;  // once the downloader has been reaped

  // One pass reads what the downloader has printed, or waits for the next tick, the deadline,
  // the next look for the downloader's exit or the end of the grace after it. The loop goes on
  // while the output is open or the downloader has not been reaped, so the cancel marker and
  // the deadline are obeyed whatever the downloader does with its output.
  for (;;) {
    Clock::time_point wake = nextTick;
    if (!downloader.stopped() && !downloader.reaped()) wake = std::min(wake, run.deadline);
    if (!downloader.reaped() && (queue.closed() || downloader.stopped())) {
      if (exitLook.count() == 0) {
        exitLook = milliseconds(1);
        nextExitLook = Clock::now() + exitLook;
      }
      wake = std::min(wake, nextExitLook);
    }
    if (downloader.reaped()) wake = std::min(wake, readingEnds);

    // Both streams at once: a downloader that fills either pipe would wait for the worker.
    pollfd ready[2];
    nfds_t watched = 0;
    if (!queue.closed()) ready[watched++] = {out.get(), POLLIN, 0};
    if (errorsOpen) ready[watched++] = {err.get(), POLLIN, 0};
    const int polled = ::poll(watched ? ready : nullptr, watched, millisecondsUntil(wake));
    if (polled < 0 && errno != EINTR) {
      // Neither can be followed any more.
      if (!queue.closed()) lines.end();
      errorsOpen = false;
    } else if (polled > 0) {
      // Everything printed so far, then a pause: a downloader printing a line a millisecond
      // wakes the worker a few times a tick, not a thousand times a second. The pipes hold far
      // more than a pause's worth of output, so the downloader never waits for the worker.
      for (nfds_t i = 0; i < watched; ++i) {
        if (ready[i].revents == 0) continue;
        if (ready[i].fd == out.get()) {
          if (!readAvailable(out.get(), [&](std::string_view piece) { lines.feed(piece); }))
            lines.end();
        } else if (!readAvailable(err.get(),
                                  [&](std::string_view piece) { errorTail.feed(piece); })) {
          errorsOpen = false;
        }
      }
      if (!queue.closed() || errorsOpen)
        ::poll(nullptr, 0, std::min(millisecondsUntil(wake), static_cast<int>(readPause.count())));
    }
    takeLine();

    Clock::time_point now = Clock::now();
    if (!downloader.reaped()) {
      if (downloader.reap()) {
        readingEnds = Clock::now() + outputGrace;
      } else if (exitLook.count() != 0 && now >= nextExitLook) {
        exitLook = std::min(exitLook * 2, exitLookInterval);
        nextExitLook = now + exitLook;
      }
    }
    if (downloader.reaped()) {
      if (Clock::now() >= readingEnds) {
        // Whatever still holds the output open is left to itself.
        if (!queue.closed()) {
          lines.end();
          takeLine();
        }
        errorsOpen = false;
      }
      if (queue.closed() && !errorsOpen) break;
    }

    now = Clock::now();
    if (now >= nextTick) {
      const bool marker = fileStatusIfAny(run.cancelMarkerPath).has_value();
      if (marker) downloader.stop();
      (void)writeJSON(run.statusPath, running);
      if (marker) end.cancelled = true;
      // Ticks that were missed are not made up for.
      while (nextTick <= now) nextTick += tickPeriod;
    }
    if (now >= run.deadline && !downloader.stopped() && !downloader.reaped()) {
      timedOut = true;
      downloader.stop();
    }
  }

  // Nothing reads the output from here on: a process still printing gets a failed write instead
  // of waiting for room in the pipe.
  out.reset();
  err.reset();
  end.errorOutput = errorTail.text();
  end.errorOutputCut = errorTail.cut();
  const Result<int>& status = downloader.status();
  end.failure = status.ok() ? exitFailure(status.value(), timedOut) : status.error();
  return end;
}

}  // namespace tavolin
