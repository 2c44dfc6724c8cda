#include "jobs/leftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/job_files.h"
#include "jobs/save_lock.h"
#include "support/files.h"
#include "support/process.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::writeText;

constexpr char id[] = "0123456789abcdef0123456789abcdef";
constexpr char other[] = "fedcba9876543210fedcba9876543210";
constexpr char third[] = "11111111111111111111111111111111";

std::string hidden(std::string_view jobID, std::string_view rest) {
  return std::string(".tavolin-").append(jobID).append("-").append(rest);
}

TEST(LeftoverJobIDTest, OnlyTheExactNamesOfTheirKind) {
  using enum LeftoverKind;
  const std::string none;
  struct Case {
    std::string name;
    LeftoverKind kind;
    std::string id;  // expected; empty when refused
  } cases[] = {
      // The names mkdtemp and mkstemps make: six letters and digits for "XXXXXX".
      {hidden(id, "Ab12Cd"), workFolder, id},
      {hidden(id, "zzzzzz"), workFolder, id},
      {hidden(id, "ZZ0099"), workFolder, id},
      {hidden(id, "Ab12Cd.partial"), partialFile, id},
      {hidden(id, "xY9zQ1.copy"), copyFile, id},
      // The right name for another kind.
      {hidden(id, "Ab12Cd.partial"), workFolder, none},
      {hidden(id, "Ab12Cd.copy"), partialFile, none},
      {hidden(id, "Ab12Cd"), copyFile, none},
      // Random part of another length or of other characters.
      {hidden(id, "Ab12C"), workFolder, none},
      {hidden(id, "Ab12Cde"), workFolder, none},
      {hidden(id, ""), workFolder, none},
      {hidden(id, "0123456789abcdef.partial"), partialFile, none},  // a random part of 16
      {hidden(id, "Ab12C.copy"), copyFile, none},
      {hidden(id, "Ab-2Cd"), workFolder, none},
      {hidden(id, "Ab.2Cd"), workFolder, none},
      {hidden(id, "Ab 2Cd.partial"), partialFile, none},
      {hidden(id, std::string("Ab\0Cd", 6)), workFolder, none},
      {hidden(id, "Ab12\xc3\xa9"), workFolder, none},
      // A job ID that is not one.
      {hidden("0123456789ABCDEF0123456789abcdef", "Ab12Cd"), workFolder, none},
      {hidden("0123456789abcdef0123456789abcde", "Ab12Cd"), workFolder, none},
      {hidden("0123456789abcdef0123456789abcdef0", "Ab12Cd"), workFolder, none},
      {std::string(".tavolin-").append(id).append("Ab12Cd"), workFolder, none},
      // The same length, another character after the ID.
      {std::string(".tavolin-").append(id).append("_Ab12Cd"), workFolder, none},
      {std::string(".tavolin-").append(id).append(".Ab12Cd.partial"), partialFile, none},
      // Something before or after.
      {hidden(id, "Ab12Cd.partial.copy"), copyFile, none},
      {hidden(id, "Ab12Cd.partialx"), partialFile, none},
      {hidden(id, "Ab12Cd.partial\n"), partialFile, none},
      {std::string("x").append(hidden(id, "Ab12Cd")), workFolder, none},
      {".tavolin-Ab12Cd.partial", partialFile, none},
      {".tavolin-0123456789abcdef.copy", copyFile, none},
      {std::string(".Tavolin-").append(id).append("-Ab12Cd"), workFolder, none},
      {"", workFolder, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leftoverJobID(c.name, c.kind), c.id);
  }
}

// A second process holding a job's lock, through the test helper.
testing::ChildProcess holdLock(const std::string& path) {
  auto child =
      testing::ChildProcess::start(TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", path}});
  EXPECT_TRUE(child.ok()) << child.error().message();
  if (!child.ok()) return testing::ChildProcess();
  EXPECT_EQ(child.value().readLine(), "locked");
  return child.take();
}

class Reclaim : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_); }

  std::string path(const std::string& name) const { return folder_ / name; }
  std::string lockOf(const char* jobID) const { return saveLockPath(app_, jobID); }

  // A dead job's three kinds, 1000, 200 and 30 bytes.
  void plantDeadJob(const char* jobID) {
    const std::string work = path(hidden(jobID, "Ab12Cd"));
    fs::create_directories(work + "/sub/deeper");
    writeText(work + "/video.mp4.part", std::string(600, 'v'));
    writeText(work + "/sub/deeper/frag", std::string(400, 'f'));
    fs::create_symlink("/etc/passwd", work + "/link-to-outside");
    writeText(path(hidden(jobID, "Qq0Zz9.partial")), std::string(200, 'p'));
    writeText(path(hidden(jobID, "xY9zQ1.copy")), std::string(30, 'c'));
  }

  testing::TempDir home_, folder_, outside_;
  const std::string app_ = home_ / "app";
};

TEST_F(Reclaim, ADeadJobsThreeKindsAreRemovedAndCounted) {
  plantDeadJob(id);
  const std::string linkTarget = outside_ / "keep";
  writeText(linkTarget, "k");
  fs::create_symlink(outside_.path(), path(hidden(id, "Ab12Cd")) + "/sub/to-outside");

  // Looking finds them, changes nothing and makes no lock file.
  auto looked = listLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(looked.ok()) << looked.error().message();
  EXPECT_EQ(looked.value().taken.size(), 3u);
  EXPECT_EQ(folderEntries(folder_.path()).size(), 3u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(lockOf(id))));

  auto reclaimed = reclaimLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(reclaimed.ok()) << reclaimed.error().message();
  std::vector<std::pair<std::string, std::uint64_t>> removed;
  EXPECT_TRUE(reclaimed.value().kept.empty());
  EXPECT_EQ(reclaimed.value().remaining, 0u);
  for (const auto& leftover : reclaimed.value().taken) {
    EXPECT_EQ(leftover.jobID, id);
    removed.emplace_back(fs::path(leftover.path).filename(), leftover.bytes);
  }
  std::sort(removed.begin(), removed.end());
  // A link counts its own size, the length of the path it holds.
  const std::uint64_t links = std::string("/etc/passwd").size() + outside_.path().size();
  EXPECT_EQ(removed, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {hidden(id, "Ab12Cd"), 1000 + links},
                         {hidden(id, "Qq0Zz9.partial"), 200},
                         {hidden(id, "xY9zQ1.copy"), 30},
                     }));
  EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{});
  EXPECT_EQ(testing::readText(linkTarget), "k") << "no link followed";
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  // The job has no lock file, and none was made for it.
  EXPECT_EQ(folderEntries(app_), std::vector<std::string>{});
}

TEST_F(Reclaim, AJobsLockFileIsHeldWhileItsFilesGoAndStaysAfterwards) {
  plantDeadJob(id);
  writeText(lockOf(id), "");
  auto reclaimed = reclaimLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(reclaimed.ok()) << reclaimed.error().message();
  EXPECT_EQ(reclaimed.value().taken.size(), 3u);
  EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{});
  EXPECT_EQ(folderEntries(app_), std::vector<std::string>{std::string(id) + ".lock"});
  // The lock was let go again.
  EXPECT_TRUE(lockSave(lockOf(id)).ok());
}

TEST_F(Reclaim, AJobWhoseLockIsHeldKeepsItsFilesButTheCallersOwnEarlierRunsGo) {
  plantDeadJob(id);
  plantDeadJob(other);
  plantDeadJob(third);
  const auto before = folderEntries(folder_.path());
  ASSERT_EQ(before.size(), 9u);

  auto holder = holdLock(lockOf(other));  // a live worker in another process
  auto own = lockSave(lockOf(third));     // another open file in this process conflicts as well
  ASSERT_TRUE(own.ok());
  auto looked = listLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(looked.ok());
  EXPECT_EQ(looked.value().taken.size(), 3u);
  EXPECT_EQ(looked.value().notOver.size(), 6u);

  // The caller repeats job `third` and holds its lock: what an earlier run of it left goes, the
  // live job's files stay.
  auto reclaimed = reclaimLeftovers(app_, folder_.path(), third);
  ASSERT_TRUE(reclaimed.ok()) << reclaimed.error().message();
  EXPECT_EQ(reclaimed.value().taken.size(), 6u);
  for (const auto& leftover : reclaimed.value().taken) EXPECT_NE(leftover.jobID, other);
  EXPECT_EQ(reclaimed.value().notOver.size(), 3u);
  EXPECT_EQ(folderEntries(folder_.path()).size(), 3u);
  EXPECT_TRUE(own.value().held());

  holder.finish();  // the live one ends
  reclaimed = reclaimLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(reclaimed.ok());
  EXPECT_EQ(reclaimed.value().taken.size(), 3u);
  EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{});
}

TEST_F(Reclaim, LookAlikesAndLinksAreNeverTouched) {
  const std::string target = outside_ / "video.mp4";
  writeText(target, "keep");
  const std::vector<std::string> files = {
      hidden(id, "Ab12Cd.mp4"),
      hidden(id, "Ab12C.partial"),
      hidden(id, "Ab12Cd.copy.bak"),
      ".tavolin-0123456789abcdef.partial",
      hidden(id, "Ab12Cd"),  // a file where a work folder would be
      std::string(".tavolin-").append(id).append(".status"),
      "Clip.mp4",
  };
  for (const auto& name : files) writeText(path(name), "x");
  fs::create_directory(path(hidden(id, "Ab12Cd.partial")));  // a folder under a file's name
  fs::create_directory(path(hidden(id, "Ab12Cdef")));
  fs::create_symlink(target, path(hidden(id, "XyZ123.partial")));
  fs::create_symlink(target, path(hidden(id, "XyZ123.copy")));
  fs::create_directory_symlink(outside_.path(), path(hidden(id, "XyZ123")));
  ::mkfifo(path(hidden(id, "Fifo12.partial")).c_str(), 0600);
  const auto before = folderEntries(folder_.path());

  auto reclaimed = reclaimLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(reclaimed.ok()) << reclaimed.error().message();
  EXPECT_EQ(reclaimed.value().taken.size(), 0u);
  EXPECT_EQ(reclaimed.value().remaining, 0u);
  EXPECT_EQ(folderEntries(folder_.path()), before);
  EXPECT_EQ(testing::readText(target), "keep");
  EXPECT_EQ(folderEntries(outside_.path()), std::vector<std::string>{"video.mp4"});

  // A folder that cannot be read is the one failure.
  EXPECT_FALSE(reclaimLeftovers(app_, folder_ / "missing", "").ok());
  // Without an application folder no lock can be taken: nothing is provably over.
  plantDeadJob(other);
  reclaimed = reclaimLeftovers(home_ / "no-app", folder_.path(), "");
  ASSERT_TRUE(reclaimed.ok());
  EXPECT_EQ(reclaimed.value().taken.size(), 0u);
  EXPECT_EQ(reclaimed.value().notOver.size(), 3u);
}

// 1,001 entries of dead jobs: a call takes the first 1,000 by name and says one remains; the
// next call, going on after the last name, takes that one.
TEST_F(Reclaim, AFolderFullOfLeftoversIsTakenInBatchesThatGoOn) {
  const std::size_t planted = maxLeftoversAtOnce + 1;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < planted; ++i) {
    std::string jobID = std::to_string(i);
    jobID.insert(0, 32 - jobID.size(), '0');
    names.push_back(hidden(jobID, "Ab12Cd.partial"));
    writeText(path(names.back()), "p");
  }
  std::sort(names.begin(), names.end());

  auto looked = listLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(looked.ok());
  EXPECT_EQ(looked.value().taken.size(), maxLeftoversAtOnce);
  EXPECT_EQ(looked.value().remaining, 1u);
  EXPECT_EQ(looked.value().last, names[maxLeftoversAtOnce - 1]);

  auto first = reclaimLeftovers(app_, folder_.path(), "");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().taken.size(), maxLeftoversAtOnce);
  EXPECT_EQ(first.value().remaining, 1u);
  EXPECT_EQ(first.value().last, names[maxLeftoversAtOnce - 1]);
  EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{names.back()});

  auto second = reclaimLeftovers(app_, folder_.path(), "", first.value().last);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.value().taken.size(), 1u);
  EXPECT_EQ(second.value().taken[0].path, path(names.back()));
  EXPECT_EQ(second.value().remaining, 0u);
  EXPECT_EQ(second.value().last, names.back());
  EXPECT_EQ(folderEntries(folder_.path()), std::vector<std::string>{});
  // No lock file was made for any of the jobs only looked at or reclaimed.
  EXPECT_EQ(folderEntries(app_), std::vector<std::string>{});
}

// On a volume that refuses every change, nothing goes: each entry is kept with the system's
// words, and a caller going on after `last` still gets to the end.
TEST_F(Reclaim, WhatCannotBeRemovedIsKeptWithTheReasonAndTheNextCallGoesOn) {
  plantDeadJob(id);
  plantDeadJob(other);
  testing::ReadOnlyMount readOnly(folder_.path());
  if (!readOnly.mounted()) GTEST_SKIP() << "no read-only bind mount can be made here";
  const auto before = folderEntries(folder_.path());

  std::string after;
  std::vector<std::string> kept;
  for (int calls = 0; calls < 10; ++calls) {
    auto batch = reclaimLeftovers(app_, folder_.path(), "", after);
    ASSERT_TRUE(batch.ok()) << batch.error().message();
    EXPECT_TRUE(batch.value().taken.empty());
    for (const auto& left : batch.value().kept) {
      kept.push_back(fs::path(left.leftover.path).filename());
      // A work folder tells the first of its files that would not go.
      const std::string removed = left.leftover.kind == LeftoverKind::workFolder
                                      ? "unlink " + left.leftover.path + "/"
                                      : "unlink " + left.leftover.path + ": ";
      EXPECT_TRUE(left.reason.starts_with(removed)) << left.reason;
      EXPECT_TRUE(left.reason.ends_with(": Read-only file system")) << left.reason;
      EXPECT_GT(left.leftover.bytes, 0u);
    }
    if (batch.value().remaining == 0) break;
    after = batch.value().last;
  }
  EXPECT_EQ(kept, before);
  EXPECT_EQ(folderEntries(folder_.path()), before);
}

}  // namespace
}  // namespace tavolin
