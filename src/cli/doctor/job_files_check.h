#pragma once

// Job files the doctor names one by one, since each needs its own mend:
//
//   - status files the host cannot use: larger than the job-file bound, not to be read, or not a
//     status record. "statusBatch" answers "Download task was not found." for each;
//   - intent records of Telegram saves that are over (their lock free) without a status file: a
//     save stopped at once (a second Ctrl-C, a kill) while it placed its video, which may stand
//     in the chat folder, unrecorded. A repeat of that very save adopts it; clean leaves them be.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/doctor/check.h"
#include "jobs/placement_intent.h"

namespace tavolin::cli {

// A job file the host cannot use, and why ("larger than 64.0 KiB, ...", the system's words).
struct UnusableJobFile {
  std::string path;
  std::string why;
};

// The intent record of a save that ended before it was recorded.
struct UnfinishedSave {
  std::string path;  // the intent record
  PlacementIntent intent;
  std::optional<std::string> placed;  // the unrecorded video, where it stands as the intent says
};

struct JobFileFindings {
  std::size_t unusable = 0;  // status files and intent records the host cannot use
  std::vector<UnusableJobFile> unusableExamples;  // the first few, by path
  std::size_t unfinished = 0;
  std::vector<UnfinishedSave> unfinishedExamples;  // the first few, by path
};

// At most this many of each are named; the rest are counted.
inline constexpr std::size_t maxNamedJobFiles = 5;

// Looks through the application folder, an entry at a time; nothing is created or changed.
JobFileFindings findJobFileProblems(const std::string& applicationFolder);

// The findings as one check: a problem when any is found, each named with its path, and the mends
// (what removing a status file loses, where to look for an unrecorded video).
Check checkJobFiles(const std::string& applicationFolder);

}  // namespace tavolin::cli
