#include <stdio.h>

#include <cerrno>

#include "platform/rename_exclusive.h"

namespace tavolin {

int renameExclusive(const char* from, const char* to) {
  int rc;
  do {
    rc = ::renamex_np(from, to, RENAME_EXCL);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace tavolin
