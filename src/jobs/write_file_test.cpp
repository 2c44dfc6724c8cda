/*
 * Judges writeFile and writeJSON by what they leave on disk: the target's content, its mode and
 * the names in its folder. The folder listing shows that no temporary file stays behind, after
 * success or failure. Failures are real ones: a missing folder, a folder in the target's place, a
 * file size limit and a number JSON cannot hold. An Error tests true when it holds a failure, so
 * ASSERT_FALSE on one expects success.
 */
#include "jobs/write_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/download_status.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::FileSizeLimit;
using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::ScopedUmask;
using testing::TempDir;
using testing::writeText;

TEST(WriteFileTest, ReplacesTheTargetWithExactlyTheGivenMode) {
  // Creation alone would not pass these cases: under umask 077 a requested 0644 becomes 0600,
  // while fchmod ignores the mask and gives 0644. Under 0777 the new file starts without
  // permission bits, but its open descriptor still takes the data.
  struct Case {
    mode_t umask;
    mode_t mode;
    bool existing;  // replace a file of mode 0644 with other content
  } cases[] = {
      {0, 0600, false},   {0, 0700, false},   {077, 0700, false},
      {077, 0644, false}, {0777, 0600, true}, {022, 0700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask << " mode " << c.mode);
    TempDir dir;
    const std::string target = dir / "target";
    if (c.existing) {
      // Longer than "new", so overwriting in place without truncating would leave a visible tail.
      writeText(target, "old content that is longer");
      ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    }
    {
      // The mask covers the write alone; setup and checks run under the usual one.
      ScopedUmask mask(c.umask);
      Error error = writeFile(target, "new", c.mode);
      ASSERT_FALSE(error) << error.message();
    }
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(permissionBits(target), c.mode);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  }
}

TEST(WriteFileTest, WritesIntoTheTargetsOwnFolder) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  // Empty data must still produce a file, and the temporary one belongs in sub, the part before
  // the last slash.
  ASSERT_FALSE(writeFile(dir / "sub/target", "", 0600));
  EXPECT_EQ(folderEntries(dir / "sub"), std::vector<std::string>{"target"});
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"sub"});
}

TEST(WriteFileTest, AMissingFolderFailsWithoutCreatingAnything) {
  TempDir dir;
  Error error = writeFile(dir / "missing/target", "data", 0600);
  // The random part of the temporary name differs on each run, so only the two ends of the message
  // are compared.
  EXPECT_TRUE(error.message().starts_with("open " + dir / "missing/.tavolin-")) << error.message();
  EXPECT_TRUE(error.message().ends_with(": No such file or directory")) << error.message();
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(WriteFileTest, AFailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string target = dir / "target";
  // A regular file cannot be renamed over a folder, so the failure comes after the data has been
  // written and closed.
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  Error error = writeFile(target, "data", 0600);
  EXPECT_EQ(error.message(), "rename " + target + ": Is a directory");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(folderEntries(target).empty());
}

TEST(WriteFileTest, AFailedWriteKeepsTheOldContent) {
  TempDir dir;
  const std::string target = dir / "target";
  writeText(target, "old");
  Error error;
  {
    // Of the 8192 bytes only 4096 fit, so the write fails partway with EFBIG, before the rename
    // that would touch the target.
    FileSizeLimit limit(4096);
    error = writeFile(target, std::string(8192, 'x'), 0600);
  }
  EXPECT_EQ(error.message(), "write " + target + ": File too large");
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
}

TEST(WriteJsonTest, WritesCompactJsonWithMode0600) {
  TempDir dir;
  ScopedUmask mask(0);
  const std::string target = dir / "job.status";
  ASSERT_FALSE(writeJSON(target, downloadStatus{.State = "running"}));
  // Progress was not set and is left out, while filesExist is written even when false.
  EXPECT_EQ(readText(target), R"({"state":"running","filesExist":false})");
  EXPECT_EQ(permissionBits(target), 0600u);

  // The second write replaces the first, and members keep the order given: name before list.
  ASSERT_FALSE(writeJSON(target, Json::object({{"name", "host"}, {"list", JsonArray{1, 2}}})));
  EXPECT_EQ(readText(target), R"({"name":"host","list":[1,2]})");
}

TEST(WriteJsonTest, AValueThatCannotBeEncodedWritesNothing) {
  TempDir dir;
  const std::string target = dir / "job.status";
  writeText(target, "old");
  // JSON has no NaN, so encoding fails before writeFile is called and no temporary file is made.
  Error error = writeJSON(
      target,
      downloadStatus{.State = "running", .Progress = std::numeric_limits<double>::quiet_NaN()});
  EXPECT_TRUE(error);
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"job.status"});
}

}  // namespace
}  // namespace tavolin
