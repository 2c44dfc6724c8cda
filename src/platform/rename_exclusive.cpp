#include "platform/rename_exclusive.h"

#include <cerrno>

namespace tavolin {

bool renameRefused(int error) {
  // ENOTSUP and EOPNOTSUPP are one number on Linux and two on macOS, where FUSE volumes, FSKit's
  // FAT and exFAT and other drivers may answer either.
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace tavolin
