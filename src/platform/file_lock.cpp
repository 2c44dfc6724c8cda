#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin {

Result<UniqueFd> lockFile(const std::string& path, LockFileCreation creation) {
  // A symbolic link in the lock file's place is not followed, and a FIFO does not hold the open;
  // only a regular file is locked.
  const int create = creation == LockFileCreation::create ? O_CREAT : 0;
  UniqueFd fd(::open(path.c_str(), O_RDWR | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return systemError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("fstat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error("open " + path + ": not a regular file");
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return systemError("flock", path, errno);  // fd closes on the way out
  }
  return fd;
}

LockState lookAtLock(const std::string& path) {
  // Never created here: O_CREAT is left out.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? LockState::missing : LockState::unknown;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LockState::unknown;
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return LockState::free;  // let go as fd closes
    if (errno == EWOULDBLOCK) return LockState::held;
    if (errno != EINTR) return LockState::unknown;
  }
}

}  // namespace tavolin
