#pragma once

#include <string>

#include "support/temp_dir.h"

namespace tavolin::testing {

// A folder on another file system than the folder near, so that a link from there fails with
// EXDEV: on Linux a small tmpfs mounted in a private mount namespace of this test process (it
// ends with the process, and children started from here share it), or else /dev/shm. path() is
// empty when neither is possible, as on macOS.
class OtherVolume {
 public:
  explicit OtherVolume(const std::string& near);
  ~OtherVolume();
  OtherVolume(const OtherVolume&) = delete;
  OtherVolume& operator=(const OtherVolume&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  TempDir mountPoint_;
  bool mounted_ = false;
  std::string shared_;
  std::string path_;
};

}  // namespace tavolin::testing
