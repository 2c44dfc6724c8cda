#include "download/worker_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::TempDir;
using testing::writeText;

constexpr char jobID[] = "0123456789abcdef0123456789abcdef";

TEST(WorkFolderTest, AHiddenFolderOfTheJobInsideTheDestination) {
  TempDir destination;
  testing::ScopedUmask umask(022);
  auto first = createWorkFolder(destination.path(), jobID);
  auto second = createWorkFolder(destination.path() + "/", jobID);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_NE(first.value(), second.value());
  for (const auto& path : {first.value(), second.value()}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(destination.path()));
    const std::string name = fs::path(path).filename();
    EXPECT_TRUE(name.starts_with(std::string(".tavolin-") + jobID + "-")) << name;
    EXPECT_GT(name.size(), std::string(".tavolin-").size() + 32 + 1);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(testing::permissionBits(path), 0700u);
  }

  EXPECT_FALSE(createWorkFolder(destination / "missing", jobID).ok());
  writeText(destination / "file", "");
  EXPECT_FALSE(createWorkFolder(destination / "file", jobID).ok());
}

TEST(WorkFolderTest, RemovalTakesEverythingAndFollowsNoLink) {
  TempDir root;
  const std::string outside = root / "outside";
  fs::create_directories(outside);
  writeText(outside + "/keep", "k");

  const std::string work = root / "work";
  fs::create_directories(work + "/a/b/c");
  writeText(work + "/video.mp4", "v");
  writeText(work + "/a/b/c/deep", "d");
  fs::create_directory_symlink(outside, work + "/a/to-outside");
  fs::create_symlink(outside + "/keep", work + "/a/b/file-link");
  fs::create_symlink(root / "nowhere", work + "/dangling");
  ::mkfifo((work + "/fifo").c_str(), 0600);

  // A deep chain of folders.
  std::string deep = work + "/n";
  fs::create_directory(deep);
  while (deep.size() < work.size() + 400) fs::create_directory(deep += "/n");
  writeText(deep + "/last", "x");

  removeTree(work);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_EQ(folderEntries(outside), std::vector<std::string>{"keep"});
  EXPECT_EQ(testing::readText(outside + "/keep"), "k");

  // A link or a file in the folder's place is removed itself; a missing path is no failure.
  fs::create_directory_symlink(outside, work);
  removeTree(work);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_TRUE(fs::exists(outside + "/keep"));
  writeText(work, "");
  removeTree(work);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  removeTree(work);
}

TEST(ProducedFileTest, TheFirstQualifyingEntryByName) {
  struct Entry {
    std::string name;
    std::string content;  // "<link>" or "<folder>" make those instead of a file
  };
  struct Case {
    std::vector<Entry> entries;
    std::string chosen;  // empty: none qualifies
  } cases[] = {
      {{{"video.mp4", "2"}, {"video.f137.mp4", "1"}}, "video.f137.mp4"},
      {{{"video.mp4", ""}, {"video.webm", "w"}}, "video.webm"},
      {{{"video.mp4.part", "p"}, {"video.mkv", "m"}}, "video.mkv"},
      {{{"video.mp4", "<link>"}, {"video.mov", "m"}}, "video.mov"},
      {{{"video.mp4", "<folder>"}, {"video.ts", "t"}}, "video.ts"},
      {{{"Video.mp4", "x"}, {"clip.mp4", "x"}, {"video.MP4", "x"}, {"video.", "x"}}, ""},
      {{{"video.m4a", "a"}, {"video.f1.m4a", "a"}, {"video.mp4.ytdl", "y"}, {"video.jpg", "j"}},
       ""},
      {{{"video.mp4", ""}, {"video.mp4.part-Frag3.part", "f"}}, ""},
      {{{"video.3gp", "g"}, {"video.m2ts", "m"}, {"video.\xc3\xa9.mp4", "e"}}, "video.3gp"},
      {{{"video.\xc3\xa9.mp4", "e"}, {"video.z.avi", "z"}}, "video.z.avi"},  // bytes, not letters
      {{}, ""},
  };
  for (const auto& c : cases) {
    TempDir work;
    std::string content;
    for (const auto& entry : c.entries) {
      const std::string path = work / entry.name;
      if (entry.content == "<link>") {
        writeText(work / "target", "not empty");
        fs::create_symlink(work / "target", path);
      } else if (entry.content == "<folder>") {
        fs::create_directory(path);
      } else {
        writeText(path, entry.content);
      }
      if (entry.name == c.chosen) content = entry.content;
    }
    auto chosen = producedFile(work.path());
    const std::string label = c.entries.empty() ? "(empty)" : c.entries[0].name;
    if (c.chosen.empty()) {
      ASSERT_FALSE(chosen.ok()) << label;
      EXPECT_EQ(chosen.error().message(), "No video file was produced.");
    } else {
      ASSERT_TRUE(chosen.ok()) << label << ": " << chosen.error().message();
      EXPECT_EQ(chosen.value().name, c.chosen);
      EXPECT_EQ(chosen.value().size, static_cast<std::int64_t>(content.size()));
    }
  }

  TempDir root;
  auto missing = producedFile(root / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message(), "No video file was produced.");
  fs::create_directory_symlink(root.path(), root / "link");
  EXPECT_FALSE(producedFile(root / "link").ok());  // the work folder itself is never a link
}

}  // namespace
}  // namespace tavolin
