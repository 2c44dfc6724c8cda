#include "cli/doctor/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace tavolin::cli {

Error forEachEntry(const std::string& folder, const std::function<bool(std::string_view)>& visit) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemError("open", folder, errno);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int e = errno;
    ::close(fd);
    return systemError("fdopendir", folder, e);
  }
  Error failure;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) failure = systemError("readdir", folder, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!visit(name)) break;
  }
  ::closedir(listing);
  return failure;
}

}  // namespace tavolin::cli
