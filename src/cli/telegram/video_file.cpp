#include "cli/telegram/video_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/text.h"
#include "platform/system_error.h"

namespace tavolin::cli {

Result<VideoFile> VideoFile::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return systemError("cannot open FILE", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return systemError("fstat", path, errno);
  if (!S_ISREG(status.st_mode)) return Error(joinText({path, " is not a regular file"}));
  if (status.st_size <= 0) return Error(joinText({path, " is empty"}));
  // Reads of a regular file wait for the disk whatever the flag says; it goes for clarity.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return VideoFile(std::move(fd), static_cast<std::int64_t>(status.st_size), status.st_mtime);
}

Result<std::string> VideoFile::read(std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd_.get(), bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", "FILE", errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace tavolin::cli
