#pragma once

// What jobs that are over have left behind: job files in the application folder, and hidden work
// folders, partial files and copies in the folders they wrote to.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// Files younger than this may belong to a request being answered right now ("resolve" keeps its
// cookie file for up to 25 seconds; the file writer its temporary file for a moment).
inline constexpr std::chrono::seconds leftoverAge{60};

struct Leftovers {
  std::size_t jobs = 0;         // status files of well-formed job IDs
  std::size_t running = 0;      // of them "running" with a live worker
  std::size_t staleStatus = 0;  // "running" files the host's dead-worker rule reports as stopped
  // In the folders jobs wrote to, of jobs that are over (their lock can be taken), how many of
  // each kind and their bytes:
  std::size_t workFolders = 0;  // ".tavolin-<ID>-<6>"
  std::uint64_t workFolderBytes = 0;
  std::size_t partialFiles = 0;  // ".tavolin-<ID>-<6>.partial"
  std::uint64_t partialFileBytes = 0;
  std::size_t copyFiles = 0;  // ".tavolin-<ID>-<6>.copy"
  std::uint64_t copyFileBytes = 0;
  std::size_t cookieFiles = 0;       // "cookies-…" older than leftoverAge while no job runs
  std::size_t cookieFilesInUse = 0;  // cookie files that running jobs may still need
  std::size_t temporaryFiles = 0;  // ".tavolin-…" in the application folder, older than leftoverAge
  // Hidden entries of the three kinds in folders so full of them that they were counted, not
  // looked at.
  std::size_t notLookedAt = 0;
  std::vector<std::string> examples;  // a few of the left-over paths, for the mend
  // The "error" job whose status file is newest (not a leftover: for the person who asks why a
  // download failed); empty when no job ended so.
  std::string latestFailedJob;
};

// Looks through the application folder and the folders jobFolders names. Nothing is removed.
// Memory stays bounded: the folders are read an entry at a time, job files above a small size
// are passed over, and at most maxDestinations folders are looked into.
Leftovers findLeftovers(const std::string& applicationFolder);

inline constexpr std::size_t maxDestinations = 1000;

// The folders jobs wrote to, as their job files in the application folder name them: the
// destination folder of a download or the chat folder of a Telegram save (".directory"), and the
// chat folder of a Telegram save's intent record (".intent"). Absolute paths only, each once, in
// byte order; at most maxDestinations.
std::vector<std::string> jobFolders(const std::string& applicationFolder);

// The leftovers as one check: a problem when any is found, with a few of their paths to remove
// and the clean command, run by the words nm ("tavolin-nm", or the installed program's path).
// Its details count the jobs and name the latest failed job with the reason its failure log gives
// (failureReason), where it has one, followed by the mend for a reason that is macOS's refusal of
// a folder ("Operation not permitted"): information that changes nothing of the verdict.
Check checkLeftovers(const std::string& applicationFolder, std::string_view nm);

}  // namespace tavolin::cli
