#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/rename_exclusive.h"

namespace tavolin {

int renameExclusive(const char* from, const char* to) {
  int rc;
  do {
    rc = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace tavolin
