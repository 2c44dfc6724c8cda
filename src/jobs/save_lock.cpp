#include "jobs/save_lock.h"

#include <algorithm>
#include <thread>

#include "platform/file_lock.h"

namespace tavolin {

namespace {

constexpr std::chrono::milliseconds lockRetry(50);

}  // namespace

Result<SaveLock> lockSave(const std::string& path) {
  auto file = lockFile(path);
  if (!file.ok()) return file.error();
  return SaveLock(file.take());
}

Result<SaveLock> lockExistingSave(const std::string& path) {
  auto file = lockFile(path, LockFileCreation::existingOnly);
  if (!file.ok()) return file.error();
  return SaveLock(file.take());
}

Result<SaveLock> lockSaveWithin(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto lock = lockSave(path);
    if (lock.ok()) return lock;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return lock;
    // The last try comes at the deadline itself.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(lockRetry, deadline - now));
  }
}

}  // namespace tavolin
