#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

// The save lock of one job, held from lockSave until release() or destruction.
class SaveLock {
 public:
  SaveLock() = default;
  explicit SaveLock(UniqueFd file) : file_(std::move(file)) {}

  bool held() const { return file_.valid(); }
  // Closes the lock file, which drops the lock; the file itself stays. Harmless when not held.
  void release() { file_.reset(); }

 private:
  UniqueFd file_;
};

// Takes the exclusive save lock on the lock file at path (created 0600 when missing) without
// waiting. Fails with the platform's error when the file cannot be opened, when the entry there is
// not a regular file (a symbolic link or a FIFO), or when another open file, in this process or
// another, holds the lock.
Result<SaveLock> lockSave(const std::string& path);

// The same for a lock file that is there already: one that is missing is never made, and the
// attempt fails.
Result<SaveLock> lockExistingSave(const std::string& path);

// How long a job waits for its lock while another process may hold it for a moment: a job
// reclaiming what dead jobs left in the same folder holds each one's lock while it removes that
// job's files, and a look at whether a job is over takes the lock for an instant. A job that
// holds its lock for real (a running worker or save) holds it far longer.
inline constexpr std::chrono::milliseconds momentaryLockWait{2000};

// Tries lockSave every 50 ms until it succeeds or wait has passed, and then fails as the last try
// did. Every failure is tried again, a lock file that cannot be opened too; a wait of zero tries
// once.
Result<SaveLock> lockSaveWithin(const std::string& path, std::chrono::milliseconds wait);

}  // namespace tavolin
