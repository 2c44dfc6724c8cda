// Children (workers, downloaders, the browser's side) must inherit none of our descriptors: a
// worker holding the host's pipes or a lock file would keep them open. Every descriptor the file
// primitives open is checked while it is open, and a started child must not see it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/dev/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

std::set<int> added(const std::set<int>& before, const std::set<int>& after) {
  std::set<int> result;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(result, result.end()));
  return result;
}

bool closeOnExec(int fd) {
  return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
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
  // Reading a pipe keeps the descriptor open until the writer closes, long enough to look at it.
  testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = openDescriptors();

  std::thread reader([&] { EXPECT_TRUE(readWholeFile(fifo).ok()); });
  int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (writer < 0) reader.detach();
  ASSERT_GE(writer, 0);
  // The reader's descriptor appears once its open has returned; it stays open until the
  // writer closes.
  std::set<int> readers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readers.empty() && std::chrono::steady_clock::now() < deadline) {
    readers = added(before, openDescriptors());
    readers.erase(writer);
  }
  const bool flagged = readers.size() == 1 && closeOnExec(*readers.begin());
  ::close(writer);
  reader.join();
  EXPECT_EQ(readers.size(), 1u);
  EXPECT_TRUE(flagged);
}

}  // namespace
}  // namespace tavolin
