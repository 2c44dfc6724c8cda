#pragma once

// Job files that workers which died have left behind.

#include <chrono>
#include <string>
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
  std::size_t workFolders = 0;  // ".tavolin-<ID>-…" in destination folders, of jobs not running
  std::size_t cookieFiles = 0;  // "cookies-…" older than leftoverAge while no job runs
  std::size_t cookieFilesInUse = 0;  // cookie files that running jobs may still need
  std::size_t temporaryFiles = 0;  // ".tavolin-…" in the application folder, older than leftoverAge
  std::vector<std::string> examples;  // a few of the left-over paths, for the mend
};

// Looks through the application folder and the destination folders its ".directory" files name.
// Memory stays bounded: the folders are read an entry at a time, job files above a small size
// are passed over, and at most maxDestinations destination folders are looked into.
Leftovers findLeftovers(const std::string& applicationFolder);

inline constexpr std::size_t maxDestinations = 1000;

// The leftovers as one check: a problem when any is found, with a few of their paths to remove.
Check checkLeftovers(const std::string& applicationFolder);

}  // namespace tavolin::cli
