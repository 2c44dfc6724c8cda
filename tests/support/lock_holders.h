#pragma once

// Seeing that another process holds a lock file's lock without trying the lock: a try takes a free
// lock for an instant, and whoever wants it in that instant is refused.

#include <chrono>
#include <string>

namespace tavolin::testing {

// Whether some process has the file at path open with an flock lock of that open file, as
// /proc/<pid>/fdinfo shows it. Linux only: false where there is no /proc.
bool lockHeldByAProcess(const std::string& path);

// Waits until lockHeldByAProcess(path), looking every 5 ms; false when timeout passes first.
bool waitForLockHolder(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace tavolin::testing
