#include "support/lock_holders.h"

#include <filesystem>
#include <thread>

#include "support/files.h"

namespace tavolin::testing {

namespace fs = std::filesystem;

bool lockHeldByAProcess(const std::string& path) {
  std::error_code error;
  const fs::path file = fs::canonical(path, error);
  if (error) return false;
  // Processes come and go while they are looked at: every error passes over one.
  for (fs::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string pid = process->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    for (fs::directory_iterator fd(process->path() / "fd", gone); !gone && fd != end;
         fd.increment(gone)) {
      std::error_code unreadable;
      if (fs::read_symlink(fd->path(), unreadable) != file || unreadable) continue;
      // "lock:\t1: FLOCK  ADVISORY  WRITE <pid> <device>:<inode> 0 EOF"
      const std::string info = readText(process->path() / "fdinfo" / fd->path().filename());
      if (info.find("lock:") != std::string::npos && info.find("FLOCK") != std::string::npos)
        return true;
    }
  }
  return false;
}

bool waitForLockHolder(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (lockHeldByAProcess(path)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tavolin::testing
