#include "save/download_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/path.h"
#include "platform/file_time.h"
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

constexpr char notAbsolute[] = "Enter an absolute macOS folder path.";
constexpr char folderMissing[] = "The download folder does not exist or is inaccessible.";
constexpr char invalidName[] = "Invalid creator download folder.";
constexpr char cannotCreate[] = "Could not create the creator download folder.";
constexpr char inaccessible[] = "The creator download folder is inaccessible.";

using Names = std::vector<std::string>;

// The returned path on success, the message on failure; a failure must return no path.
std::string outcome(const Result<std::string>& result) {
  if (result.ok()) return result.value();
  EXPECT_EQ(result.value(), "") << "a failure returned a path";
  return result.error().message();
}

bool isRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class DownloadDirectoryTest : public ::testing::Test {
 protected:
  std::string at(std::string_view relative) const { return root + "/" + std::string(relative); }
  void makeFolder(std::string_view relative, mode_t mode = 0755) const {
    ASSERT_EQ(::mkdir(at(relative).c_str(), 0700), 0) << at(relative);
    ASSERT_EQ(::chmod(at(relative).c_str(), mode), 0);  // exact, whatever the mask
  }
  void makeLink(std::string_view target, std::string_view relative) const {
    ASSERT_EQ(::symlink(std::string(target).c_str(), at(relative).c_str()), 0) << at(relative);
  }

  TempDir dir;
  const std::string root = cleanPath(dir.path());
};

TEST_F(DownloadDirectoryTest, OnlyTheFirstFailingCheckIsReported) {
  makeFolder("folder");
  writeText(at("file"), "content");
  writeText(at("folder/taken"), "taken");
  makeLink("missing", "dangling");

  struct Case {
    std::string home;
    std::string requested;
    Names subFolders;
    std::string want;
  };
  const Case cases[] = {
      // Not absolute, whatever else is wrong.
      {root, "Movies", {"ba:d"}, notAbsolute},
      {root, "~/Movies", {}, notAbsolute},
      {root, "./" + root, {}, notAbsolute},
      {"relative/home", "", {}, notAbsolute},
      {"", "", {}, notAbsolute},
      // A NUL byte would otherwise cut the path short at an existing folder.
      {root, at("folder") + std::string(1, '\0') + "/elsewhere", {}, notAbsolute},
      {at("folder") + std::string(1, '\0'), "", {}, notAbsolute},
      // Absolute, but not an existing folder: sub-folder names are not looked at yet.
      {root, at("missing"), {"ba:d"}, folderMissing},
      {root, at("file"), {}, folderMissing},
      {root, at("file/"), {"a"}, folderMissing},
      {root, at("file/below"), {}, folderMissing},
      {root, at("dangling"), {}, folderMissing},
      // Names are checked one at a time, each before its folder is made.
      {root, at("folder"), {"ba:d", "taken"}, invalidName},
      {root, at("folder"), {"taken", "ba:d"}, inaccessible},
      {root, at("folder"), {""}, invalidName},
      {root, at("folder"), {".."}, invalidName},
      {root, at("folder"), {"a/b"}, invalidName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("home \"" + c.home + "\", requested \"" + c.requested + "\"");
    EXPECT_EQ(outcome(downloadDirectory(c.home, c.requested, c.subFolders)), c.want);
  }
  EXPECT_EQ(folderEntries(root), (Names{"dangling", "file", "folder"}));
  EXPECT_EQ(folderEntries(at("folder")), (Names{"taken"}));
  EXPECT_EQ(readText(at("file")), "content");
}

TEST_F(DownloadDirectoryTest, AnEmptyRequestMeansDownloadsInTheHomeFolder) {
  EXPECT_EQ(outcome(downloadDirectory(root, "", {})), folderMissing);
  EXPECT_TRUE(folderEntries(root).empty());  // the default folder is never created

  makeFolder("Downloads");
  EXPECT_EQ(outcome(downloadDirectory(root, "", {})), at("Downloads"));
  EXPECT_EQ(outcome(downloadDirectory(root + "/./", "", {})), at("Downloads"));
  EXPECT_EQ(outcome(downloadDirectory(root, "", {"a"})), at("Downloads/a"));
  EXPECT_TRUE(isRealFolder(at("Downloads/a")));
}

TEST_F(DownloadDirectoryTest, TheRequestedPathIsCleanedWithoutLookingAtItsElements) {
  makeFolder("x");
  makeFolder("x/y");
  makeFolder("Music");
  writeText(at("file"), "");
  struct Case {
    std::string requested;
    std::string want;
  };
  const Case cases[] = {
      {root + "//x//y/./", at("x/y")},
      {at("Movies/../Music"), at("Music")},  // Movies does not exist
      {at("file/../x"), at("x")},            // nor is file a folder
      {"/../.." + root + "/", root},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(downloadDirectory(root, c.requested, {})), c.want) << c.requested;
  }
}

TEST_F(DownloadDirectoryTest, ALinkToAFolderIsAcceptedAndNotResolved) {
  makeFolder("target");
  makeLink(at("target"), "link");
  makeLink("link", "link-to-link");

  EXPECT_EQ(outcome(downloadDirectory(root, at("link/"), {})), at("link"));
  EXPECT_EQ(outcome(downloadDirectory(root, at("link-to-link"), {})), at("link-to-link"));
  EXPECT_EQ(outcome(downloadDirectory(root, at("link"), {"a"})), at("link/a"));
  EXPECT_TRUE(isRealFolder(at("target/a")));
}

TEST_F(DownloadDirectoryTest, CreatesEachSubFolderBelowThePreviousOneWithTheMaskedMode) {
  struct Case {
    mode_t mask;
    mode_t want;
  };
  const Case cases[] = {{022, 0755}, {077, 0700}, {0, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.mask);
    const std::string folder = "mask" + std::to_string(c.mask);
    makeFolder(folder);
    ScopedUmask mask(c.mask);
    EXPECT_EQ(outcome(downloadDirectory(root, at(folder), {"a", "b"})), at(folder + "/a/b"));
    EXPECT_EQ(permissionBits(at(folder + "/a")), c.want);
    EXPECT_EQ(permissionBits(at(folder + "/a/b")), c.want);
    EXPECT_EQ(folderEntries(at(folder)), (Names{"a"}));
    EXPECT_EQ(folderEntries(at(folder + "/a")), (Names{"b"}));
  }
}

TEST_F(DownloadDirectoryTest, ExistingFoldersAreReusedUnchanged) {
  ScopedUmask mask(022);
  makeFolder("F");
  ASSERT_EQ(outcome(downloadDirectory(root, at("F"), {"a", "b"})), at("F/a/b"));
  ASSERT_EQ(::chmod(at("F/a").c_str(), 0700), 0);

  // Times far in the past: any change would move them to now.
  const std::string folders[] = {at("F"), at("F/a"), at("F/a/b")};
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const auto& folder : folders) ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), past, 0), 0);
  // As a count of nanoseconds: a time point is not printed, which Apple's libc++ could only do
  // through a formatter that macOS 12 lacks.
  auto modified = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return modificationTime(st).time_since_epoch().count();
  };
  std::vector<decltype(modified(""))> before;
  for (const auto& folder : folders) before.push_back(modified(folder));

  EXPECT_EQ(outcome(downloadDirectory(root, at("F"), {"a", "b"})), at("F/a/b"));
  for (std::size_t i = 0; i < std::size(folders); ++i)
    EXPECT_EQ(modified(folders[i]), before[i]) << folders[i];
  EXPECT_EQ(permissionBits(at("F/a")), 0700u);
  EXPECT_EQ(permissionBits(at("F/a/b")), 0755u);
  EXPECT_EQ(folderEntries(at("F/a")), (Names{"b"}));
  EXPECT_TRUE(folderEntries(at("F/a/b")).empty());
}

TEST_F(DownloadDirectoryTest, FoldersMadeBeforeAFailureStay) {
  makeFolder("F");
  EXPECT_EQ(outcome(downloadDirectory(root, at("F"), {"good", "ba:d"})), invalidName);
  EXPECT_EQ(folderEntries(at("F")), (Names{"good"}));
  EXPECT_TRUE(isRealFolder(at("F/good")));
  EXPECT_TRUE(folderEntries(at("F/good")).empty());
}

TEST_F(DownloadDirectoryTest, AnEntryThatIsNotARealFolderIsInaccessibleAndLeftAlone) {
  makeFolder("F");
  makeFolder("elsewhere");
  writeText(at("F/file"), "content");
  makeLink(at("elsewhere"), "F/link");
  makeLink("missing", "F/dangling");
  ASSERT_EQ(::mkfifo(at("F/fifo").c_str(), 0600), 0);

  const Names cases[] = {
      {"file"}, {"link"}, {"dangling"}, {"fifo"}, {"link", "below"},
  };
  for (const auto& names : cases) {
    SCOPED_TRACE("first name " + names.front());
    EXPECT_EQ(outcome(downloadDirectory(root, at("F"), names)), inaccessible);
  }
  EXPECT_EQ(folderEntries(at("F")), (Names{"dangling", "fifo", "file", "link"}));
  EXPECT_EQ(readText(at("F/file")), "content");
  EXPECT_TRUE(folderEntries(at("elsewhere")).empty());  // nothing made through the link
  struct stat st {};
  ASSERT_EQ(::lstat(at("F/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DownloadDirectoryTest, AFolderThatCannotBeMadeFails) {
  // Names of 200 bytes each are valid alone, but enough of them make a path the system refuses
  // as too long, a real failure that is not an existing entry.
  makeFolder("deep");
  const std::string name(200, 'n');
  const Names names(PATH_MAX / name.size() + 2, name);
  EXPECT_EQ(outcome(downloadDirectory(root, at("deep"), names)), cannotCreate);
  EXPECT_EQ(folderEntries(at("deep")), (Names{name}));  // the ones made before stay
}

TEST_F(DownloadDirectoryTest, CallersRacingToMakeTheSameFoldersAllSucceed) {
  constexpr int threads = 8;
  constexpr int rounds = 25;
  const Names names = {"a", "b", "c"};
  for (int round = 0; round < rounds; ++round) {
    const std::string folder = "round" + std::to_string(round);
    makeFolder(folder);
    std::vector<std::string> results(threads);
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        start.arrive_and_wait();
        results[t] = outcome(downloadDirectory(root, at(folder), names));
      });
    }
    for (auto& worker : workers) worker.join();
    for (const auto& result : results) EXPECT_EQ(result, at(folder + "/a/b/c"));
  }
}

}  // namespace
}  // namespace tavolin
