#pragma once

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

}  // namespace tavolin
