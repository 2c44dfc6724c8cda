#include "jobs/placement_intent.h"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::TempDir;
using testing::writeText;

const std::string jobID = "0123456789abcdef0123456789abcdef";

TEST(PlacementIntentTest, ReadsBackWhatWasWrittenWithMode0600) {
  TempDir app;
  const PlacementIntent cases[] = {
      {"/Users/a/Movies/Telegram/Chat_-100", "clip_20240131-1234.mp4", 0, 0, 0},
      {"/Users/a/Movies/Telegram/Chat \"1\"_42", "ü\\x_20240131-1234.mkv", 16777220, 8630991,
       1048576},
      {"/v", "n", std::numeric_limits<std::int64_t>::min(), -1,
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& written : cases) {
    SCOPED_TRACE(written.Folder);
    testing::ScopedUmask mask(0);
    ASSERT_FALSE(writeIntent(app.path(), jobID, written));
    EXPECT_EQ(permissionBits(intentFilePath(app.path(), jobID)), 0600u);
    auto read = readIntent(app.path(), jobID);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value().Folder, written.Folder);
    EXPECT_EQ(read.value().Name, written.Name);
    EXPECT_EQ(read.value().Device, written.Device);
    EXPECT_EQ(read.value().Inode, written.Inode);
    EXPECT_EQ(read.value().Size, written.Size);
  }
  // Written whole in one step: no temporary file stays beside it.
  EXPECT_EQ(folderEntries(app.path()), std::vector<std::string>{jobID + ".intent"});
  EXPECT_EQ(readText(app / (jobID + ".intent")),
            R"({"folder":"/v","name":"n","device":-9223372036854775808,"inode":-1,)"
            R"("size":9223372036854775807})");
}

TEST(PlacementIntentTest, WhatIsNotAnIntentRecordIsNotRead) {
  const std::string cases[] = {
      "",
      "{",
      "[]",
      R"({"folder":"relative","name":"n"})",
      R"({"folder":"/f","name":""})",
      R"({"folder":"/f","name":"n","inode":"12"})",
      R"({"folder":"/f","name":"n"} {})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    TempDir app;
    writeText(app / (jobID + ".intent"), text);
    EXPECT_FALSE(readIntent(app.path(), jobID).ok());
  }
  TempDir app;
  EXPECT_FALSE(readIntent(app.path(), jobID).ok()) << "none there";
  ASSERT_EQ(::mkdir((app / (jobID + ".intent")).c_str(), 0700), 0);
  EXPECT_FALSE(readIntent(app.path(), jobID).ok()) << "a folder";

  // Keys in other letter cases are read, as in every job file.
  TempDir other;
  writeText(other / (jobID + ".intent"), R"({"Folder":"/f","NAME":"n","Inode":7,"other":1})");
  auto read = readIntent(other.path(), jobID);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read.value().Inode, 7);
}

TEST(PlacementIntentTest, RemovalOfARecordThatIsNotThereSucceeds) {
  TempDir app;
  EXPECT_FALSE(removeIntent(app.path(), jobID));
  ASSERT_FALSE(writeIntent(app.path(), jobID, {"/f", "n", 1, 2, 3}));
  EXPECT_FALSE(removeIntent(app.path(), jobID));
  EXPECT_EQ(folderEntries(app.path()), std::vector<std::string>{});
  EXPECT_FALSE(removeIntent(app.path(), jobID));
  ASSERT_EQ(::mkdir((app / (jobID + ".intent")).c_str(), 0700), 0);
  writeText(app / (jobID + ".intent/x"), "");
  EXPECT_TRUE(removeIntent(app.path(), jobID)) << "a folder in its place";
}

}  // namespace
}  // namespace tavolin
