#include "platform/full_sync.h"

namespace tavolin {

// On Linux fsync already asks the drive to flush its cache.
Error fullSync(int fd, std::string_view path) {
  return fsyncFile(fd, path);
}

}  // namespace tavolin
