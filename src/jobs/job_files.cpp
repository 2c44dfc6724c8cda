#include "jobs/job_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/patterns.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

std::string jobFile(std::string_view applicationFolder, std::string_view jobID,
                    std::string_view suffix) {
  std::string path(applicationFolder);
  path += '/';
  path += jobID;
  path += suffix;
  return path;
}

}  // namespace

std::string statusFilePath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".status");
}

std::string destinationFilePath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".directory");
}

std::string cancelMarkerPath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".cancel");
}

std::string saveLockPath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".lock");
}

std::string failureLogPath(std::string_view applicationFolder, std::string_view jobID) {
  return jobFile(applicationFolder, jobID, ".log");
}

Result<std::string> readJobFile(const std::string& path, struct stat* status) {
  return readFileUpTo(path, maxJobFileBytes, status);
}

Error createCancelMarker(const std::string& path) {
  // Not truncated on open: what is there is looked at first, and only a regular file is emptied.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return systemError("open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("fstat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error("open " + path + ": not a regular file");
  if (st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0)
    return systemError("ftruncate", path, errno);
  return fd.close(path);
}

std::optional<std::string_view> jobIDOfFileName(std::string_view name, std::string_view suffix) {
  constexpr std::size_t jobIDSize = 32;
  if (name.size() != jobIDSize + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  const std::string_view id = name.substr(0, jobIDSize);
  if (!matchesJobID(id)) return std::nullopt;
  return id;
}

}  // namespace tavolin
