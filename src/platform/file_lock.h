#pragma once

#include <string>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

// Whether lockFile makes the lock file when there is none.
enum class LockFileCreation { create, existingOnly };

// Opens path for reading and writing (creating it with mode 0600, reduced by the file-creation
// mask, unless told existingOnly, where a missing file fails with ENOENT's words; an entry there
// that is not a regular file, a symbolic link included, fails) and takes an exclusive whole-file
// advisory lock of the flock kind without waiting. The lock belongs to the returned open file:
// closing it drops the lock, and so does the end of the process. A second attempt fails, whether
// from another process or from another open of the same path in this one.
Result<UniqueFd> lockFile(const std::string& path,
                          LockFileCreation creation = LockFileCreation::create);

// What a look at the lock file at path found, without creating it and without waiting.
enum class LockState {
  held,     // another open file holds the lock
  free,     // it could be taken (it was, for an instant, and was let go)
  missing,  // there is no entry at path
  unknown,  // the entry cannot be opened as a regular file, or the lock cannot be tried
};
// Looks at the lock on path as lockFile would take it. Trying the lock takes it for an instant:
// whoever wants it in that instant must try again (lockFile fails then, as when it is held).
LockState lookAtLock(const std::string& path);

}  // namespace tavolin
