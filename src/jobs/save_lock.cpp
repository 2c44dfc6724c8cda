#include "jobs/save_lock.h"

#include "platform/file_lock.h"

namespace tavolin {

Result<SaveLock> lockSave(const std::string& path) {
  auto file = lockFile(path);
  if (!file.ok()) return file.error();
  return SaveLock(file.take());
}

}  // namespace tavolin
