#pragma once

// Whether a job is still at work, decided in one place for every caller: the host's status
// answers and cancel, and tavolin-nm's doctor, watch, clean and uninstall. A download worker and a
// Telegram save hold their job's lock (the ".lock" job file) for their whole life, and the end of
// a process lets go of it, so the lock is the signal:
//
//   - a job whose lock is held is at work, as its status says, however old its status file;
//   - a "running" job whose lock is free has lost its worker, but within startGrace of the last
//     write of its status file: the host writes "running" before it starts the worker, which
//     makes its lock file and takes the lock first thing;
//   - a job without a lock file (job files of an earlier version, a worker that has not made it
//     yet) is judged by the age of its status file, workerSilenceLimit.
//
// Looking takes a free lock for an instant; whoever takes job locks waits a moment for one that
// is held (lockSaveWithin). Nothing is created or changed.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/file_time.h"

namespace tavolin {

// A "running" status file not rewritten for longer than this belongs to a dead worker, where the
// job has no lock file to tell.
inline constexpr std::chrono::seconds workerSilenceLimit{600};

// How long after its status file was last written a "running" job whose lock is free still
// counts as at work. A worker takes its lock some 15 ms after the host wrote its first status
// (measured on Linux, the host under strace), within microseconds of making its lock file; the
// grace is far beyond that, and short enough that a worker killed is reported gone at once to a
// person looking.
inline constexpr std::chrono::seconds startGrace{2};

// The job's lock as it is now.
LockState lookAtJobLock(std::string_view applicationFolder, std::string_view jobID);

// Whether the worker of a job whose status file reads "running", last written at statusWritten,
// is alive, given the state of its lock.
bool workerAlive(LockState lock, FileTime statusWritten, FileTime now);

// The same for the job's lock as it is now. A status written within startGrace reads alive
// whatever the lock says, and the lock is not looked at: a live worker rewrites its status twice
// a second, so the common answer costs nothing more than the status file.
bool workerAliveNow(std::string_view applicationFolder, std::string_view jobID,
                    FileTime statusWritten, FileTime now);

// Whether nothing of the job can still be at work: its lock is not held and, where its status
// reads "running", its worker is not alive by the rules above. A job with neither a lock file
// nor a "running" status is over.
bool jobIsOver(const std::string& applicationFolder, std::string_view jobID);

}  // namespace tavolin
