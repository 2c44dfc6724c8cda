#include "support/other_volume.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace tavolin::testing {

namespace {

dev_t deviceOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_dev;
}

}  // namespace

OtherVolume::OtherVolume(const std::string& near) {
#ifdef __linux__
  if (::unshare(CLONE_NEWNS) == 0 &&
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tavolin-test", mountPoint_.path().c_str(), "tmpfs", 0, "size=8m") == 0) {
    mounted_ = true;
    path_ = mountPoint_.path();
    return;
  }
#endif
  std::string pattern = "/dev/shm/tavolin-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return;
  shared_ = pattern;
  if (deviceOf(shared_) != deviceOf(near)) path_ = shared_;
}

OtherVolume::~OtherVolume() {
#ifdef __linux__
  if (mounted_) {
    EXPECT_EQ(::umount2(mountPoint_.path().c_str(), MNT_DETACH), 0);
  }
#endif
  std::error_code ignored;
  if (!shared_.empty()) std::filesystem::remove_all(shared_, ignored);
}

}  // namespace tavolin::testing
