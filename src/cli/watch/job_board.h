#pragma once

// What "watch" knows of the jobs it follows: the last status of each, when it was first and last
// seen, and its speed, with the two ways of showing a job: a plain line for pipes and files, a
// progress bar line for a terminal; and, under a job that ended "error", its failure log.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/session/replies.h"
#include "jobs/download_status.h"

namespace tavolin::cli {

using Clock = std::chrono::steady_clock;

// "done", "error" and "cancelled": the job will not change again.
bool isFinalState(std::string_view state);

// The state shown: the status's state, but "cancelling" for a running job asked to stop.
std::string shownState(const downloadStatus& status);

// The message for a job that the reply left out; the host never leaves out a well-formed ID.
inline constexpr std::string_view notReported = "The host did not report this job.";

struct TrackedJob {
  std::string id;
  std::optional<downloadStatus> status;  // unset until the first reply
  Clock::time_point firstSeen{};
  std::optional<Clock::time_point> endedAt;
  // Speed from the downloaded bytes of successive replies, smoothed; negative while unknown.
  double speed = -1;
  Clock::time_point sampledAt{};
  std::int64_t sampledBytes = 0;
  // The lines of its failure log, read once when it ended "error"; none without a log.
  std::vector<std::string> failureLog;
};

// The lines of a job's failure log (jobs/failure_log.h), or an error where it has none.
using FailureLogReader = std::function<Result<std::vector<std::string>>(const std::string& id)>;

class JobBoard {
 public:
  // readLog, when given, is asked for the failure log of each job once it has ended "error".
  explicit JobBoard(const std::vector<std::string>& ids, FailureLogReader readLog = {});

  // Takes one reply's statuses, seen at now. Returns the positions of the jobs whose shown line
  // changed (state, progress, counts, file or message). A job left out of the reply ends as an
  // "error" with notReported.
  std::vector<std::size_t> update(const std::vector<JobStatus>& statuses, Clock::time_point now);

  bool allEnded() const;
  bool allDone() const;  // every job ended as "done"
  const std::vector<TrackedJob>& jobs() const { return jobs_; }

 private:
  std::vector<TrackedJob> jobs_;
  FailureLogReader readLog_;
};

// "<ID> <state> <percent> <downloaded>/<total>", then for "done" the placed file and for
// "error" and "cancelled" the message: fields separated by one space, the first four never
// empty, percent with one decimal.
std::string plainLine(const TrackedJob& job);

// The lines shown under a job's line, plain or on a terminal: its failure log, each line
// indented by two blanks and made safe to show (shownLine), whole up to the job-file bound.
std::vector<std::string> failureLogShown(const TrackedJob& job);

enum class LineTone { normal, good, bad, warning };

struct TerminalLine {
  // While the job runs, fitted to the width given (fitToWidth); once it has ended, whole.
  std::string text;
  LineTone tone = LineTone::normal;
  bool ended = false;
};

// "<short ID>  [=====>    ]  42.0%  4.1 MiB / 9.8 MiB  1.2 MiB/s  0:12" while a job runs; its
// state, size, time and file or message once it has ended. Elapsed time counts from when the job
// was first seen.
TerminalLine terminalLine(const TrackedJob& job, Clock::time_point now, std::size_t width);

// The terminal lines of jobs, as terminalLine makes them, the running ones laid out together
// (alignedBars), so that their bars start and end in the same columns.
std::vector<TerminalLine> terminalLines(std::span<const TrackedJob> jobs, Clock::time_point now,
                                        std::size_t width);

// A running job's line before it is laid out: its label, "[bar]", then its figures.
struct BarLine {
  std::string label;    // what names the job
  double percent = 0;   // how far the bar is filled
  std::string figures;  // what follows the bar: "  42.0%  4.1 MiB / 9.8 MiB  1.2 MiB/s  0:12"
};

// The lines in shared columns: each label padded with blanks to the display width of the widest,
// two blanks, then bars of one width for all, the room that the widest label and the widest
// figures leave within width - 1 columns (10 to 40), so that bars start and end in the same
// columns and the figures start in the same column; each line then fitted to width
// (fitToWidth).
std::vector<std::string> alignedBars(const std::vector<BarLine>& lines, std::size_t width);

}  // namespace tavolin::cli
