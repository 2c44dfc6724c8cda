#pragma once

// Running the downloader for the download worker: its output followed, the status file
// rewritten twice a second, the cancel marker obeyed, the time limit kept.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavolin {

struct DownloaderRun {
  std::string program;
  std::vector<std::string> arguments;              // after the program
  std::string workFolder;                          // the downloader's working folder
  std::string statusPath;                          // the job's status file
  std::string cancelMarkerPath;                    // the job's cancel marker
  std::chrono::steady_clock::time_point deadline;  // the time limit
};

struct DownloaderEnd {
  bool cancelled = false;  // a tick saw the cancel marker
  Error failure;  // the downloader exited with a failure, died by a signal or hit the time limit
  // The end of what the downloader wrote to its standard error (at most maxKeptErrorBytes), and
  // whether anything before it was dropped.
  std::string errorOutput;
  bool errorOutputCut = false;
};

// Starts the downloader in the job's process group (download/job_group.h: it ends with this
// process, however this process ends), with standard input on the null device
// and standard output and standard error on pipes, both read as they fill, and follows it until
// it has been reaped and both have ended, or stayed open for a short grace after the reaping (a
// process that left the group may hold them open; it is left alone). Of the standard error only
// the end is kept. Progress lines update a running status, and
// every 500 ms (the first time 500 ms after the start) a tick tests the cancel marker, stops the
// process group when it exists, and writes the running status to the status file (a failed write
// is ignored); the ticks go on while the downloader runs, its output closed or not. The process
// group is also stopped when the deadline passes before the downloader has been reaped. The
// group is stopped at most once, and never after the downloader has been reaped.
// Returns once the downloader has been reaped; fails only when the output pipe cannot be made or
// the downloader cannot be started.
Result<DownloaderEnd> runDownloader(const DownloaderRun& run);

}  // namespace tavolin
