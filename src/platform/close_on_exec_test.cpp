// Children (workers, downloaders, the browser's side) must inherit none of our descriptors: a
// worker holding the host's pipes or a lock file would keep them open. Every descriptor the file
// primitives open is checked while it is open, and a started child must not see it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "support/descriptors.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::openDescriptors;

std::set<int> added(const std::set<int>& before, const std::set<int>& after) {
  std::set<int> result;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(result, result.end()));
  return result;
}

// False as well for a descriptor that is no longer open.
bool closeOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST(CloseOnExecTest, HeldDescriptorsAreNotInherited) {
  testing::TempDir dir;
  const auto before = openDescriptors();
  auto lock = lockFile(dir / "job.lock");
  auto temporary = createTemporaryFile(dir.path(), ".tavolin-", "", 0600);
  ASSERT_TRUE(lock.ok()) << lock.error().message();
  ASSERT_TRUE(temporary.ok()) << temporary.error().message();

  const auto ours = added(before, openDescriptors());
  EXPECT_EQ(ours, (std::set<int>{lock.value().get(), temporary.value().fd.get()}));
  for (int fd : ours) EXPECT_TRUE(closeOnExec(fd)) << fd;

  auto child = testing::runProcess(TAVOLIN_TEST_HELPER, {.arguments = {"list-fds"}});
  ASSERT_TRUE(child.ok()) << child.error().message();
  ASSERT_EQ(child.value().exitCode, 0) << child.value().err;
  std::istringstream listed(child.value().out);
  for (int fd; listed >> fd;) EXPECT_EQ(ours.count(fd), 0u) << "child inherited " << fd;
}

TEST(CloseOnExecTest, WholeFileReadDescriptorIsCloseOnExec) {
  // A large sparse file keeps each read busy long enough for a second thread to catch its
  // descriptor open; the reader goes on reading until it has been looked at.
  testing::TempDir dir;
  const std::string big = dir / "big";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  const auto before = openDescriptors();
  std::atomic<bool> seen{false};
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < deadline)
      EXPECT_TRUE(readWholeFile(big).ok());
  });
  std::set<int> readers;
  bool flagged = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readers.empty() && std::chrono::steady_clock::now() < deadline) {
    readers = added(before, openDescriptors());
    // Looked at while still open: a descriptor closed meanwhile reads as not flagged, so retry.
    flagged = readers.size() == 1 && closeOnExec(*readers.begin());
    if (!flagged) readers.clear();
  }
  seen = true;
  reader.join();
  EXPECT_EQ(readers.size(), 1u);
  EXPECT_TRUE(flagged);
}

}  // namespace
}  // namespace tavolin
