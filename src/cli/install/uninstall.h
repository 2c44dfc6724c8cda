#pragma once

// Taking an installation apart again: the host manifests in every browser's folder of hosts, the
// installed host, the support tool beside it and the tools; with everything, also the job files
// and what jobs that are over left in the folders they wrote to. Videos are never touched.
//
// The application folder and the browsers' folders of hosts are reached as the installer and the
// browsers reach them (a symbolic link in their place is followed). What is removed in them is
// never followed: only a regular file of one of our names is removed, and a symbolic link, folder
// or anything else in its place is left and reported. The tool folder is entered only when it is
// a folder itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/leftovers.h"

namespace tavolin::cli {

// The jobs of the application folder that run now: a job whose lock is held (a worker, a
// Telegram save), or one without a lock file whose status reads "running" by the host's rule (a
// worker about to take its lock).
struct RunningJobs {
  std::size_t count = 0;
  std::vector<std::string> examples;  // the first few job IDs, in listing order
};
RunningJobs findRunningJobs(const std::string& applicationFolder);

inline constexpr std::size_t maxRunningExamples = 5;

struct UninstallStep {
  enum class Kind {
    removed,       // path: a file, or a folder that was left empty
    reclaimed,     // leftover: what a job that is over left in a folder it wrote to
    jobFiles,      // count job files removed from the application folder (path)
    notOurs,       // path left: not a regular file (detail says what it is)
    failed,        // path left: detail is the platform's failure
    unreadable,    // path, a folder jobs wrote to, could not be searched: detail says why
    keptJobFiles,  // count job files kept in the application folder (path)
    keptNotEmpty,  // path, a folder, kept: other entries are in it
    keptLeftover,  // leftover that could not be removed: detail is the platform's failure
    leftAtWork,    // path, a leftover of a job that may still be at work, left alone
    keptFinders,   // count job files kept in the application folder (path) that name the folder
                   // detail, where leftovers stay: they are how the doctor and clean find them
  };
  Kind kind = Kind::removed;
  std::string path{};
  std::string detail{};
  std::size_t count = 0;
  Leftover leftover{};
};

struct UninstallOutcome {
  RunningJobs running;  // when any runs, nothing was done
  bool removedAny = false;
  bool failedAny = false;  // a notOurs, failed, unreadable, keptLeftover or leftAtWork step
};

// The job files of the application folder: "<ID>" followed by ".status", ".directory",
// ".cancel", ".lock", ".intent" or ".log", a cookie file "cookies-…" and a temporary file
// ".tavolin-…".
bool isJobFileName(std::string_view name);

// Uninstalls from homeFolder, reporting each step as it is done. Refuses, doing nothing, while a
// job runs. Removes the manifests (Chrome and Edge, then the other browsers), the installed host,
// the support tool, the tools and the tool folder's temporary files, then the tool folder when
// empty. Without all, the job files are counted and kept. With all, first what jobs that are over
// left in the folders their job files name, then the job files, then the application folder when
// empty. The job files that name a folder where something of a job stays (it could not be
// removed, or the folder not searched) are kept, and with them the application folder, so that
// what stays can still be found.
UninstallOutcome uninstall(const std::string& homeFolder, bool all,
                           const std::function<void(const UninstallStep&)>& report);

// At most this many job files are taken from one listing of the application folder; the folder is
// listed again until none is left.
inline constexpr std::size_t maxJobFilesAtOnce = 1000;

}  // namespace tavolin::cli
