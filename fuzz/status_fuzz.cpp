// Status files: read from disk, where anything may have been left. Arbitrary bytes are decoded
// as a status record, which must encode and decode again to the same text, and are read through
// readStatus from a real status file, which must report exactly what the decoder found.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/read_status.h"

namespace {

constexpr std::string_view jobID = "0123456789abcdef0123456789abcdef";

// A folder of its own for the one status file, removed when the fuzzer exits.
std::string folder;
std::string statusFile;

void removeFolder() {
  std::remove(statusFile.c_str());
  std::remove(folder.c_str());
}

void makeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/status-fuzz.XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  statusFile = tavolin::statusFilePath(folder, jobID);
  std::atexit(removeFolder);
}

// A new file each time: emptying the old one would make the file system write it out on close
// (ext4 does, for files replaced by truncation), a wait far longer than the rest of the input.
void writeStatusFile(std::string_view bytes) {
  std::remove(statusFile.c_str());
  const int fd = ::open(statusFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string encoded(const tavolin::downloadStatus& status) {
  auto text = tavolin::encodeJson(status);
  if (!text.ok()) std::abort();  // decoded numbers are always finite
  return text.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (folder.empty()) makeFolder();

  tavolin::downloadStatus status;
  const bool decoded = !tavolin::decodeJson(bytes, status);
  if (decoded) {
    const std::string first = encoded(status);
    tavolin::downloadStatus again;
    if (tavolin::decodeJson(first, again) || encoded(again) != first) std::abort();
  }

  writeStatusFile(bytes);
  tavolin::downloadStatus read =
      tavolin::readStatus(folder, std::string(jobID), tavolin::DestinationFile::skip);
  if (!decoded) {
    if (read.State != "error" || read.Message != "Download task was not found.") std::abort();
    return 0;
  }
  // The file was written just now, so a "running" record is live, and there is no cancel marker.
  if (status.State == "running") {
    if (!read.CanCancel || read.Cancelling) std::abort();
    read.CanCancel = status.CanCancel;
    read.Cancelling = status.Cancelling;
  }
  // Whether the placed file exists depends on the disk, not on the record.
  read.FilesExist = status.FilesExist;
  if (!read.Directory.empty() || encoded(read) != encoded(status)) std::abort();
  return 0;
}
