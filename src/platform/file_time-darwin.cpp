#include "platform/file_time.h"

namespace tavolin {

FileTime modificationTime(const struct stat& status) {
  return FileTime(std::chrono::seconds(status.st_mtimespec.tv_sec) +
                  std::chrono::nanoseconds(status.st_mtimespec.tv_nsec));
}

}  // namespace tavolin
