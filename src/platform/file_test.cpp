#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system_error.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::ScopedUmask;
using testing::TempDir;
using testing::writeText;

TEST(SystemErrorTest, NamesTheCallAndThePath) {
  EXPECT_EQ(systemError("open", "/x/y", ENOENT).message(), "open /x/y: No such file or directory");
  EXPECT_EQ(systemError("getcwd", "", ENOENT).message(), "getcwd: No such file or directory");
}

TEST(ReadWholeFileTest, ReadsEveryByte) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i % 251);  // NULs included
  writeText(dir / "big", content);
  writeText(dir / "empty", "");

  auto big = readWholeFile(dir / "big");
  ASSERT_TRUE(big.ok()) << big.error().message();
  EXPECT_EQ(big.value(), content);
  auto empty = readWholeFile(dir / "empty");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(empty.value(), "");
}

TEST(ReadWholeFileTest, ReadsToTheEndWhateverTheSizeClaims) {
  // Files under /proc claim size 0 and hold more: the read goes on to the end of the file.
  const std::string path = "/proc/self/mountinfo";
  if (::access(path.c_str(), R_OK) != 0)
    GTEST_SKIP() << "needs a regular file that claims less than it holds (Linux /proc)";
  struct stat status {};
  auto content = readWholeFile(path, &status);
  ASSERT_TRUE(content.ok()) << content.error().message();
  EXPECT_EQ(status.st_size, 0);
  EXPECT_GT(content.value().size(), 100u);
  EXPECT_EQ(content.value().back(), '\n');
  EXPECT_EQ(content.value(), readText(path));
}

TEST(ReadWholeFileTest, FailuresNameTheCallAndThePath) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir / "missing", "open " + dir / "missing" + ": No such file or directory"},
      {dir / "folder", "read " + dir / "folder" + ": Is a directory"},
      // Neither blocks: a FIFO without a writer, a device that never ends.
      {dir / "fifo", "read " + dir / "fifo" + ": not a regular file"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
  };
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const auto& c : cases) {
    auto content = readWholeFile(c.path);
    EXPECT_FALSE(content.ok()) << c.path;
    EXPECT_EQ(content.error().message(), c.message);
  }
}

TEST(WriteAllTest, WritesMoreThanAPipeHoldsAtOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string data(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  Error error = writeAll(ends[1], data);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(received.size(), data.size());
}

TEST(WriteAllTest, ReportsTheFailureWithThePath) {
  // A pipe without a reader refuses every write (SIGPIPE ignored: EPIPE).
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  Error error = writeAll(ends[1], "data", "pipe");
  ::signal(SIGPIPE, previous);
  ::close(ends[1]);
  EXPECT_EQ(error.message(), "write pipe: Broken pipe");
}

TEST(UniqueFdTest, ClosesOnDestructionAndHandsOverOnMove) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(MakeDirectoriesTest, CreatesEveryMissingParentWithTheMaskedMode) {
  TempDir dir;
  ScopedUmask mask(022);
  ASSERT_EQ(::mkdir((dir / "old").c_str(), 0700), 0);

  Error error = makeDirectories(dir / "old/a//b/c/", 0777);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(permissionBits(dir / "old"), 0700u);  // existing folders are left as they are
  EXPECT_EQ(permissionBits(dir / "old/a"), 0755u);
  EXPECT_EQ(permissionBits(dir / "old/a/b"), 0755u);
  EXPECT_EQ(permissionBits(dir / "old/a/b/c"), 0755u);

  // Existing folders, also through a link, are success.
  EXPECT_FALSE(makeDirectories(dir / "old/a/b/c", 0700));
  ASSERT_EQ(::symlink((dir / "old/a").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(makeDirectories(dir / "link/b", 0700));
  EXPECT_FALSE(makeDirectories(dir / "link/b/new", 0700));
  EXPECT_EQ(permissionBits(dir / "old/a/b/new"), 0700u);
}

TEST(MakeDirectoriesTest, RelativePathsStartAtTheWorkingFolder) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Error error = makeDirectories("x/y", 0700);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(permissionBits(dir / "x/y") & 0700, 0700u);
}

TEST(MakeDirectoriesTest, AnEntryOfAnotherKindInTheWayFails) {
  TempDir dir;
  writeText(dir / "file", "content");
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);

  Error atTarget = makeDirectories(dir / "file", 0700);
  EXPECT_EQ(atTarget.message(), "mkdir " + dir / "file" + ": File exists");
  EXPECT_TRUE(makeDirectories(dir / "file/sub", 0700));
  EXPECT_TRUE(makeDirectories(dir / "dangling", 0700));
  EXPECT_EQ(readText(dir / "file"), "content");
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"dangling", "file"}));
}

TEST(CreateTemporaryFileTest, CreatesANewFileNamedFromThePattern) {
  TempDir dir;
  ScopedUmask mask(077);
  auto first = createTemporaryFile(dir.path(), ".pre-", ".suf", 0644);
  auto second = createTemporaryFile(dir.path() + "/", ".pre-", ".suf", 0644);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();

  for (const auto* file : {&first.value(), &second.value()}) {
    EXPECT_TRUE(file->fd.valid());
    ASSERT_TRUE(file->path.starts_with(dir.path() + "/.pre-")) << file->path;
    EXPECT_TRUE(file->path.ends_with(".suf")) << file->path;
    EXPECT_GT(file->path.size(), (dir.path() + "/.pre-.suf").size());
    EXPECT_EQ(permissionBits(file->path), 0600u);  // 0644 less the mask
  }
  EXPECT_NE(first.value().path, second.value().path);
  EXPECT_EQ(::write(first.value().fd.get(), "x", 1), 1);
  EXPECT_EQ(readText(first.value().path), "x");
}

TEST(CreateTemporaryFileTest, AMissingFolderFails) {
  TempDir dir;
  auto file = createTemporaryFile(dir / "missing", "t-", "", 0600);
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(file.error().message().starts_with("open " + dir / "missing" + "/t-"))
      << file.error().message();
  EXPECT_TRUE(file.error().message().ends_with(": No such file or directory"));
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

}  // namespace
}  // namespace tavolin
