#include "jobs/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::readText;
using testing::TempDir;
using testing::writeText;

// A file that claims size bytes without holding them.
void makeSparse(const std::string& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

TEST(ReadJobFileTest, AFileLargerThanTheBoundIsUnreadable) {
  TempDir dir;
  const std::string exact(maxJobFileBytes, 'a');
  writeText(dir / "exact", exact);
  writeText(dir / "over", exact + "a");
  // Claimed, not held: the read stops after the bound instead of reserving what the file claims.
  makeSparse(dir / "sparse", std::int64_t{64} << 30);

  struct stat status {};
  auto read = readJobFile(dir / "exact", &status);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read.value(), exact);
  EXPECT_EQ(status.st_size, static_cast<off_t>(maxJobFileBytes));

  for (const char* name : {"over", "sparse"}) {
    auto refused = readJobFile(dir / name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().message(), "read " + dir / name + ": File too large");
  }
}

TEST(CreateCancelMarkerTest, CreatesOrEmptiesARegularFile) {
  TempDir dir;
  testing::ScopedUmask mask(0);
  ASSERT_FALSE(createCancelMarker(dir / "new.cancel"));
  EXPECT_EQ(readText(dir / "new.cancel"), "");
  EXPECT_EQ(testing::permissionBits(dir / "new.cancel"), 0600u);

  writeText(dir / "old.cancel", "left over");
  ASSERT_FALSE(createCancelMarker(dir / "old.cancel"));
  EXPECT_EQ(readText(dir / "old.cancel"), "");
}

TEST(CreateCancelMarkerTest, AnythingButARegularFileIsRefusedUntouched) {
  TempDir dir;
  writeText(dir / "victim", "precious");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link.cancel").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "created").c_str(), (dir / "dangling.cancel").c_str()), 0);
  // Opened for writing, a FIFO without a reader would wait for ever; with one it still is no file.
  ASSERT_EQ(::mkfifo((dir / "fifo.cancel").c_str(), 0600), 0);
  const int reader = ::open((dir / "fifo.cancel").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::mkfifo((dir / "lonely-fifo.cancel").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder.cancel").c_str(), 0700), 0);

  // The FIFO without a reader last: opened the wrong way it would hold the test up.
  for (const char* name :
       {"link.cancel", "dangling.cancel", "fifo.cancel", "folder.cancel", "lonely-fifo.cancel"})
    EXPECT_TRUE(createCancelMarker(dir / name)) << name;
  ::close(reader);
  EXPECT_EQ(readText(dir / "victim"), "precious");
  struct stat st {};
  EXPECT_NE(::lstat((dir / "created").c_str(), &st), 0) << "nothing is created through a link";
}

}  // namespace
}  // namespace tavolin
