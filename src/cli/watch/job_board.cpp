#include "cli/watch/job_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "cli/display/console.h"
#include "cli/display/program_output.h"
#include "cli/display/progress_bar.h"
#include "cli/display/units.h"
#include "cli/text.h"
#include "jobs/job_files.h"

namespace tavolin::cli {

namespace {

// Samples closer together than this say little about a speed.
constexpr std::chrono::milliseconds minimumSampleGap{200};
// The weight of the newest sample in the smoothed speed.
constexpr double newestSampleWeight = 0.3;

void takeSpeedSample(TrackedJob& job, const downloadStatus& status, Clock::time_point now) {
  const std::int64_t bytes = status.DownloadedBytes;
  if (job.sampledAt == Clock::time_point{} || bytes < job.sampledBytes) {
    // The first sample, or the downloader began another stream (video, then audio).
    job.sampledAt = now;
    job.sampledBytes = bytes;
    return;
  }
  const auto gap = now - job.sampledAt;
  if (gap < minimumSampleGap) return;
  const double seconds = std::chrono::duration<double>(gap).count();
  const double latest = static_cast<double>(bytes - job.sampledBytes) / seconds;
  job.speed =
      job.speed < 0 ? latest : newestSampleWeight * latest + (1 - newestSampleWeight) * job.speed;
  job.sampledAt = now;
  job.sampledBytes = bytes;
}

std::string percentNumber(double progress) {
  const double shown = std::isfinite(progress) ? std::clamp(progress, 0.0, 100.0) : 0;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", shown);
  return text;
}

std::int64_t elapsedSeconds(const TrackedJob& job, Clock::time_point now) {
  const auto end = job.endedAt ? *job.endedAt : now;
  return std::chrono::duration_cast<std::chrono::seconds>(end - job.firstSeen).count();
}

// A finished job's record carries only its size: all of it has arrived.
std::int64_t downloadedBytes(const downloadStatus& status) {
  if (status.State == "done" && status.DownloadedBytes == 0) return status.TotalBytes;
  return status.DownloadedBytes;
}

std::string sizeText(const downloadStatus& status) {
  if (status.TotalBytes > 0)
    return joinText({formatBytes(downloadedBytes(status)), " / ", formatBytes(status.TotalBytes)});
  return formatBytes(downloadedBytes(status));
}

constexpr std::size_t narrowestBar = 10, widestBar = 40;

// A job's line, or for a running job the line before it is laid out with the others.
struct JobLine {
  TerminalLine line;
  std::optional<BarLine> bar;
};

JobLine jobLine(const TrackedJob& job, Clock::time_point now, std::size_t width) {
  const std::string shortID = job.id.substr(0, 8);
  JobLine shown;
  TerminalLine& line = shown.line;
  if (!job.status) {
    line.text = fitToWidth(joinText({shortID, "  waiting for the host"}), width);
    return shown;
  }
  const downloadStatus& s = *job.status;
  const std::string elapsed = formatElapsed(elapsedSeconds(job, now));
  // An ended job's line is whole, file path or message included: the board writes it for the last
  // time once the lines above it have ended, and a cut line would stay cut.
  if (s.State == "done") {
    std::string file = s.Files.empty() ? std::string() : s.Files.front();
    if (!s.Files.empty() && !s.FilesExist) file.append(" (no longer there)");
    line.text =
        joinText({shortID, "  done  ", formatBytes(s.TotalBytes), "  ", elapsed, "  ", file});
    line.tone = LineTone::good;
    line.ended = true;
    return shown;
  }
  if (s.State == "error" || s.State == "cancelled") {
    line.text = joinText({shortID, "  ", s.State, "  ", elapsed, "  ", s.Message});
    line.tone = s.State == "error" ? LineTone::bad : LineTone::warning;
    line.ended = true;
    return shown;
  }
  shown.bar = BarLine{
      shortID, s.Progress,
      joinText({"  ", formatPercent(s.Progress), "  ", sizeText(s), "  ", formatSpeed(job.speed),
                "  ", elapsed, s.Cancelling ? "  cancelling" : ""})};
  if (s.Cancelling) line.tone = LineTone::warning;
  return shown;
}

}  // namespace

bool isFinalState(std::string_view state) {
  return state == "done" || state == "error" || state == "cancelled";
}

std::string shownState(const downloadStatus& status) {
  if (status.State == "running" && status.Cancelling) return std::string("cancelling");
  return status.State.empty() ? std::string("unknown") : status.State;
}

JobBoard::JobBoard(const std::vector<std::string>& ids, FailureLogReader readLog)
    : readLog_(std::move(readLog)) {
  jobs_.reserve(ids.size());
  for (const auto& id : ids) {
    TrackedJob job;
    job.id = id;
    jobs_.push_back(std::move(job));
  }
}

std::vector<std::size_t> JobBoard::update(const std::vector<JobStatus>& statuses,
                                          Clock::time_point now) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    TrackedJob& job = jobs_[i];
    if (job.endedAt) continue;
    const auto found = std::find_if(statuses.begin(), statuses.end(),
                                    [&](const JobStatus& s) { return s.id == job.id; });
    downloadStatus status;
    if (found != statuses.end()) {
      status = found->status;
    } else {
      status.State = "error";
      status.Message = std::string(notReported);
    }
    const std::string before = job.status ? plainLine(job) : std::string();
    if (!job.status) job.firstSeen = now;
    if (status.State == "running") takeSpeedSample(job, status, now);
    if (isFinalState(status.State)) job.endedAt = now;
    if (status.State == "error" && readLog_) {
      auto log = readLog_(job.id);
      if (log.ok()) job.failureLog = log.take();
    }
    job.status = std::move(status);
    if (plainLine(job) != before) changed.push_back(i);
  }
  return changed;
}

bool JobBoard::allEnded() const {
  return std::all_of(jobs_.begin(), jobs_.end(),
                     [](const TrackedJob& job) { return job.endedAt.has_value(); });
}

bool JobBoard::allDone() const {
  return std::all_of(jobs_.begin(), jobs_.end(), [](const TrackedJob& job) {
    return job.status && job.status->State == "done";
  });
}

std::string plainLine(const TrackedJob& job) {
  if (!job.status) return joinText({job.id, " waiting 0.0 0/0"});
  const downloadStatus& s = *job.status;
  std::string line =
      joinText({job.id, " ", shownState(s), " ", percentNumber(s.Progress), " ",
                std::to_string(downloadedBytes(s)), "/", std::to_string(s.TotalBytes)});
  std::string_view extra;
  if (s.State == "done" && !s.Files.empty()) extra = s.Files.front();
  if (s.State == "error" || s.State == "cancelled") extra = s.Message;
  if (!extra.empty()) line.append(joinText({" ", extra}));
  return line;
}

std::vector<std::string> failureLogShown(const TrackedJob& job) {
  std::vector<std::string> shown;
  shown.reserve(job.failureLog.size());
  for (const auto& line : job.failureLog)
    shown.push_back(joinText({"  ", shownLine(line, maxJobFileBytes)}));
  return shown;
}

TerminalLine terminalLine(const TrackedJob& job, Clock::time_point now, std::size_t width) {
  return terminalLines(std::span(&job, 1), now, width).front();
}

std::vector<TerminalLine> terminalLines(std::span<const TrackedJob> jobs, Clock::time_point now,
                                        std::size_t width) {
  std::vector<TerminalLine> lines;
  std::vector<BarLine> bars;
  std::vector<std::size_t> barAt;  // the line of each bar
  lines.reserve(jobs.size());
  for (const TrackedJob& job : jobs) {
    JobLine shown = jobLine(job, now, width);
    if (shown.bar) {
      barAt.push_back(lines.size());
      bars.push_back(std::move(*shown.bar));
    }
    lines.push_back(std::move(shown.line));
  }
  std::vector<std::string> laidOut = alignedBars(bars, width);
  for (std::size_t i = 0; i < laidOut.size(); ++i) lines[barAt[i]].text = std::move(laidOut[i]);
  return lines;
}

std::vector<std::string> alignedBars(const std::vector<BarLine>& lines, std::size_t width) {
  std::size_t labelWidth = 0, figuresWidth = 0;
  for (const BarLine& line : lines) {
    labelWidth = std::max(labelWidth, displayWidth(line.label));
    figuresWidth = std::max(figuresWidth, displayWidth(line.figures));
  }
  const std::size_t used = labelWidth + 2 + figuresWidth + 1;
  const std::size_t barWidth =
      std::clamp<std::size_t>(width > used ? width - used : 0, narrowestBar, widestBar);
  std::vector<std::string> laidOut;
  laidOut.reserve(lines.size());
  for (const BarLine& line : lines) {
    std::string text = line.label;
    text.append(labelWidth - displayWidth(line.label) + 2, ' ');
    text.append(progressBar(line.percent, barWidth));
    text.append(line.figures);
    laidOut.push_back(fitToWidth(text, width));
  }
  return laidOut;
}

}  // namespace tavolin::cli
