#include "save/earlier_placement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::statusOf;
using testing::TempDir;
using testing::writeText;

const std::string jobID = "0123456789abcdef0123456789abcdef";
const std::string name = "clip_20240131-1234.mp4";

PlacementIntent identityOf(const std::string& folder, const std::string& path) {
  const struct stat file = statusOf(path);
  return {folder, name, static_cast<std::int64_t>(file.st_dev),
          static_cast<std::int64_t>(file.st_ino), static_cast<std::int64_t>(file.st_size)};
}

TEST(EarlierPlacementTest, OnlyTheSameFileUnderTheNameOrAVariantIsFound) {
  struct Case {
    std::string what;
    // Lays out the chat folder; returns where the placed file is ("" when it must not be found).
    std::function<std::string(const std::string& chat, const std::string& placed)> layOut;
    std::int64_t sizeAsked = 5;  // the placed file holds 5 bytes
    std::string expected;        // "" or the name expected to be found
    bool otherDevice = false;    // the intent names another device, the file's inode and size
  };
  const Case cases[] = {
      {"under the name",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::link(placed.c_str(), (chat + "/" + name).c_str()), 0);
         return name;
       },
       5, name},
      {"under the third variant, another file under the name",
       [](const std::string& chat, const std::string& placed) {
         writeText(chat + "/" + name, "other");
         writeText(chat + "/clip_20240131-1234 (2).mp4", "other");
         EXPECT_EQ(::link(placed.c_str(), (chat + "/clip_20240131-1234 (3).mp4").c_str()), 0);
         return std::string("clip_20240131-1234 (3).mp4");
       },
       5, "clip_20240131-1234 (3).mp4"},
      {"after a gap: the names before it removed since",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::link(placed.c_str(), (chat + "/clip_20240131-1234 (7).mp4").c_str()), 0);
         return std::string("clip_20240131-1234 (7).mp4");
       },
       5, "clip_20240131-1234 (7).mp4"},
      {"another file with the same content",
       [](const std::string& chat, const std::string&) {
         writeText(chat + "/" + name, "video");
         return std::string();
       },
       5, ""},
      {"a symbolic link to the file",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::symlink(placed.c_str(), (chat + "/" + name).c_str()), 0);
         return std::string();
       },
       5, ""},
      {"the file, but another size asked for",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::link(placed.c_str(), (chat + "/" + name).c_str()), 0);
         return std::string();
       },
       6, ""},
      {"the file under a name that is no variant",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::link(placed.c_str(), (chat + "/clip_20240131-1234 (1).mp4").c_str()), 0);
         EXPECT_EQ(::link(placed.c_str(), (chat + "/clip_20240131-1234(2).mp4").c_str()), 0);
         return std::string();
       },
       5, ""},
      {"the file's inode and size, but another device",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::link(placed.c_str(), (chat + "/" + name).c_str()), 0);
         return std::string();
       },
       5, "", true},
      {"the file in another folder",
       [](const std::string& chat, const std::string& placed) {
         EXPECT_EQ(::mkdir((chat + "/sub").c_str(), 0700), 0);
         EXPECT_EQ(::link(placed.c_str(), (chat + "/sub/" + name).c_str()), 0);
         return std::string();
       },
       5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string chat = dir / "chat";
    ASSERT_EQ(::mkdir(chat.c_str(), 0700), 0);
    const std::string placed = dir / "placed";
    writeText(placed, "video");
    c.layOut(chat, placed);
    PlacementIntent intent = identityOf(chat, placed);
    if (c.otherDevice) intent.Device += 1;
    const auto found = findEarlierPlacement(chat, name, intent, c.sizeAsked);
    if (c.expected.empty()) {
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, chat + "/" + c.expected);
    }
  }
}

TEST(EarlierPlacementTest, TheIntentCountsOnlyForItsFolderAndNameWithAnIdentity) {
  TempDir app;
  const PlacementIntent recorded{"/m/Telegram/Chat_1", name, 5, 6, 7};
  struct Case {
    std::string what;
    PlacementIntent written;
    bool counts;
  } cases[] = {
      {"the same folder and name", recorded, true},
      {"another folder", {"/m/Telegram/Chat_2", name, 5, 6, 7}, false},
      {"another name", {recorded.Folder, "x_20240131-1234.mp4", 5, 6, 7}, false},
      {"no identity yet", {recorded.Folder, name, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(writeIntent(app.path(), jobID, c.written));
    const auto intent = earlierPlacementIntent(app.path(), jobID, recorded.Folder, name);
    EXPECT_EQ(intent.has_value(), c.counts);
    if (intent) {
      EXPECT_EQ(intent->Inode, 6);
    }
  }
  ASSERT_FALSE(removeIntent(app.path(), jobID));
  EXPECT_FALSE(earlierPlacementIntent(app.path(), jobID, recorded.Folder, name).has_value());
}

TEST(EarlierPlacementTest, TheRecorderWritesEachNewIdentityOnce) {
  TempDir app, files;
  writeText(files / "a", "aaa");
  writeText(files / "b", "bbbbb");
  const PlacementIntent start{"/m/Telegram/Chat_1", name, 0, 0, 0};
  ASSERT_FALSE(writeIntent(app.path(), jobID, start));
  BeforeClaim record = recordingPlacement(app.path(), jobID, start);
  const std::string path = intentFilePath(app.path(), jobID);

  ASSERT_FALSE(record(statusOf(files / "a")));
  const ino_t written = statusOf(path).st_ino;
  auto intent = readIntent(app.path(), jobID);
  ASSERT_TRUE(intent.ok());
  EXPECT_EQ(intent.value().Folder, start.Folder);
  EXPECT_EQ(intent.value().Name, name);
  EXPECT_EQ(intent.value().Inode, static_cast<std::int64_t>(statusOf(files / "a").st_ino));
  EXPECT_EQ(intent.value().Size, 3);

  ASSERT_FALSE(record(statusOf(files / "a")));
  EXPECT_EQ(statusOf(path).st_ino, written) << "the same identity is not written again";

  ASSERT_FALSE(record(statusOf(files / "b")));
  intent = readIntent(app.path(), jobID);
  ASSERT_TRUE(intent.ok());
  EXPECT_EQ(intent.value().Inode, static_cast<std::int64_t>(statusOf(files / "b").st_ino));
  EXPECT_EQ(intent.value().Size, 5);

  // A record that cannot be written stops the claim.
  BeforeClaim failing = recordingPlacement(app / "missing", jobID, start);
  EXPECT_TRUE(failing(statusOf(files / "a")));
}

}  // namespace
}  // namespace tavolin
