#include "support/read_only_mount.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace tavolin::testing {

ReadOnlyMount::ReadOnlyMount(const std::string& folder) : folder_(folder) {
#ifdef __linux__
  // A bind mount is made read-only by remounting it: the first mount takes no flags.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return;
  mounted_ = true;
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
      0) {
    ADD_FAILURE() << "the bind mount of " << folder << " could not be made read-only";
  }
#endif
}

ReadOnlyMount::~ReadOnlyMount() {
#ifdef __linux__
  if (mounted_) {
    EXPECT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0) << folder_;
  }
#endif
}

}  // namespace tavolin::testing
