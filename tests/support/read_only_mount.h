#pragma once

#include <string>

namespace tavolin::testing {

// A folder that refuses every change for this test process and the programs it starts, as a
// read-only volume or a locked SD card does: on Linux, the folder bound onto itself read-only in
// a private mount namespace of this process (it ends with the process, and children started from
// here share it); changes fail with EROFS, "Read-only file system". mounted() is false where that
// is not possible (without the privilege, or on macOS), for the test to skip.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const std::string& folder);
  ~ReadOnlyMount();
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace tavolin::testing
