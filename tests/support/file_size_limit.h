#pragma once

#include <sys/resource.h>

namespace tavolin::testing {

// Lowers the largest file size this process may write for the life of the object, so that
// writing past it fails for real (with EFBIG: SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace tavolin::testing
