#include "jobs/job_liveness.h"

#include <sys/stat.h>

#include "jobs/download_status.h"
#include "jobs/job_files.h"

namespace tavolin {

namespace {

bool within(FileTime written, FileTime now, std::chrono::seconds limit) {
  return now - written <= limit;  // a time in the future counts as now
}

}  // namespace

LockState lookAtJobLock(std::string_view applicationFolder, std::string_view jobID) {
  return lookAtLock(saveLockPath(applicationFolder, jobID));
}

bool workerAlive(LockState lock, FileTime statusWritten, FileTime now) {
  switch (lock) {
    case LockState::held:
      return true;
    case LockState::free:
      return within(statusWritten, now, startGrace);
    case LockState::missing:
    case LockState::unknown:
      break;
  }
  return within(statusWritten, now, workerSilenceLimit);
}

bool workerAliveNow(std::string_view applicationFolder, std::string_view jobID,
                    FileTime statusWritten, FileTime now) {
  if (within(statusWritten, now, startGrace)) return true;
  return workerAlive(lookAtJobLock(applicationFolder, jobID), statusWritten, now);
}

bool jobIsOver(const std::string& applicationFolder, std::string_view jobID) {
  const LockState lock = lookAtJobLock(applicationFolder, jobID);
  if (lock == LockState::held) return false;
  const FileTime now = std::chrono::system_clock::now();
  struct stat written {};
  auto text = readJobFile(statusFilePath(applicationFolder, jobID), &written);
  downloadStatus status;
  if (text.ok() && !decodeJson(text.value(), status) && status.State == "running")
    return !workerAlive(lock, modificationTime(written), now);
  return lock != LockState::unknown;
}

}  // namespace tavolin
