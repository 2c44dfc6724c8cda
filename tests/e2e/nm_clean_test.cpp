// tavolin-nm clean: beside the job files of a failed download, whose failure log is a job file
// like its status, kept, and never read as a folder to clean, whatever it holds; over a folder of
// more leftovers than one run takes; over leftovers that cannot be removed; and beside the intent
// record of a Telegram save that ended unrecorded, which it leaves for a repeat of the save.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "e2e/support/nm_run.h"
#include "jobs/placement_intent.h"
#include "support/files.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

const std::string failedID = "0123456789abcdef0123456789abcdef";

TEST(NmClean, AFailedJobsLogStaysAndNamesNoFolder) {
  testing::TempDir home;
  const std::string app = applicationFolderOf(home.path());
  const std::string downloads = home / "Downloads";
  const std::string elsewhere = home / "Elsewhere";
  fs::create_directories(app);
  // The job's own work folder, left when its worker died, and one that only its log names.
  const std::string workFolder = downloads + "/.tavolin-" + failedID + "-Ab12Cd";
  const std::string namedByTheLog = elsewhere + "/.tavolin-" + failedID + "-Zz9Yy8";
  fs::create_directories(workFolder);
  fs::create_directories(namedByTheLog);
  writeText(app + "/" + failedID + ".status", R"({"state":"error","message":"Download failed."})");
  writeText(app + "/" + failedID + ".directory", downloads);
  writeText(app + "/" + failedID + ".lock", "");
  // A log whose whole text is a folder's path, as a destination file's is.
  const std::string log = app + "/" + failedID + ".log";
  writeText(log, elsewhere);

  auto run = testing::runNm(home.path(), {"clean"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tavolin-nm clean: " + app + "\nremoved work folder " + workFolder +
                         " (0 B)\nremoved 1 leftover, 0 B\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_directory(namedByTheLog));
  EXPECT_EQ(readText(log), elsewhere);
  EXPECT_EQ(testing::folderEntries(app),
            (std::vector<std::string>{failedID + ".directory", failedID + ".lock",
                                      failedID + ".log", failedID + ".status"}));
}

// A job ID of its own for each n.
std::string jobID(std::size_t n) {
  std::string id = std::to_string(n);
  id.insert(0, 32 - id.size(), '0');
  return id;
}

class NmCleanFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_);
    fs::create_directories(downloads_);
    // A download that is over names the folder; its own files there are all gone.
    writeText(app_ + "/" + failedID + ".status", R"({"state":"done","files":["/x"]})");
    writeText(app_ + "/" + failedID + ".directory", downloads_);
  }

  testing::ProcessResult clean() { return testing::runNm(home_.path(), {"clean"}); }

  testing::TempDir home_;
  const std::string app_ = applicationFolderOf(home_.path());
  const std::string downloads_ = home_ / "Downloads";
};

// 1,001 partial files of dead jobs, none of which has a job file of its own: a run removes 1,000,
// says one is left and that running it again goes on; the next run takes it. Beside them, a name
// that differs from a leftover's only in the character after the ID stays, and no run makes a
// lock file for a job it only looked at.
TEST_F(NmCleanFolder, ARunTakesAThousandAndSaysWhatIsLeftForTheNext) {
  const std::size_t planted = 1001;
  std::vector<std::string> partials;
  for (std::size_t n = 1; n <= planted; ++n) {
    partials.push_back(downloads_ + "/.tavolin-" + jobID(n) + "-Ab12Cd.partial");
    writeText(partials.back(), "p");
  }
  std::sort(partials.begin(), partials.end());
  const std::string lookAlike = downloads_ + "/.tavolin-" + jobID(1) + "_Ab12Cd.partial";
  writeText(lookAlike, "not ours");
  const auto appBefore = testing::folderEntries(app_);

  auto run = clean();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = {"tavolin-nm clean: " + app_};
  for (std::size_t i = 0; i < 1000; ++i)
    expected.push_back("removed partial file " + partials[i] + " (1 B)");
  expected.push_back("removed 1000 leftovers, 1000 B");
  expected.push_back("left for the next run: 1 more entry in " + downloads_);
  expected.push_back("run tavolin-nm clean again to go on");
  EXPECT_EQ(testing::linesOf(run.out), expected);
  EXPECT_EQ(testing::folderEntries(downloads_),
            (std::vector<std::string>{fs::path(lookAlike).filename(),
                                      fs::path(partials.back()).filename()}));

  run = clean();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tavolin-nm clean: " + app_ + "\nremoved partial file " + partials.back() +
                         " (1 B)\nremoved 1 leftover, 1 B\n");
  run = clean();
  EXPECT_EQ(run.out, "tavolin-nm clean: " + app_ +
                         "\nnothing to remove: no job that is over left anything behind\n");
  EXPECT_EQ(testing::readText(lookAlike), "not ours");
  EXPECT_EQ(testing::folderEntries(downloads_),
            std::vector<std::string>{fs::path(lookAlike).filename()});
  EXPECT_EQ(testing::folderEntries(app_), appBefore);
}

// A card whose write protection is on: what stands on it is kept and said so, with the system's
// words, never counted as removed; what can go elsewhere goes.
TEST_F(NmCleanFolder, WhatCannotBeRemovedIsKeptWithTheReason) {
  const std::string card = home_ / "Card";
  const std::string work = card + "/.tavolin-" + jobID(1) + "-Ab12Cd";
  fs::create_directories(work);
  writeText(work + "/clip.mp4.part", std::string(2048, 'v'));
  writeText(app_ + "/" + jobID(1) + ".directory", card);
  const std::string partial = downloads_ + "/.tavolin-" + jobID(2) + "-Qq0Zz9.partial";
  writeText(partial, "p");
  testing::ReadOnlyMount readOnly(card);
  if (!readOnly.mounted()) GTEST_SKIP() << "no read-only bind mount can be made here";

  for (int runs = 0; runs < 2; ++runs) {
    auto run = clean();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // The folders in byte order of their paths: the card first.
    std::vector<std::string> expected = {"tavolin-nm clean: " + app_};
    expected.push_back("kept work folder " + work +
                       " (2.0 KiB), which could not be removed: unlink " + work +
                       "/clip.mp4.part: Read-only file system");
    if (runs == 0) {
      expected.push_back("removed partial file " + partial + " (1 B)");
      expected.push_back("removed 1 leftover, 1 B");
    }
    expected.push_back(
        "kept 1 leftover that could not be removed: mend what its line says, then run "
        "tavolin-nm clean again");
    EXPECT_EQ(testing::linesOf(run.out), expected);
  }
  EXPECT_TRUE(fs::exists(work + "/clip.mp4.part"));
  EXPECT_FALSE(fs::exists(partial));
}

// The intent record of a Telegram save stopped at once while it placed its video (a second Ctrl-C
// during save-telegram) is how a repeat of that save adopts the video: clean leaves it, and the
// video, and takes only the save's partial file.
TEST_F(NmCleanFolder, TheIntentOfASaveThatEndedUnrecordedStays) {
  const std::string chat = downloads_ + "/Telegram/Chat_42";
  fs::create_directories(chat);
  const std::string video = chat + "/clip.mp4";
  writeText(video, "video");
  const struct stat placed = testing::statusOf(video);
  const std::string id = jobID(7);
  ASSERT_FALSE(writeIntent(app_, id,
                           {chat, "clip.mp4", static_cast<std::int64_t>(placed.st_dev),
                            static_cast<std::int64_t>(placed.st_ino), 5}));
  writeText(app_ + "/" + id + ".lock", "");
  const std::string intent = testing::readText(app_ + "/" + id + ".intent");
  const std::string partial = chat + "/.tavolin-" + id + "-Ab12Cd.partial";
  writeText(partial, "video");

  auto run = clean();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tavolin-nm clean: " + app_ + "\nremoved partial file " + partial +
                         " (5 B)\nremoved 1 leftover, 5 B\n");
  EXPECT_EQ(testing::readText(app_ + "/" + id + ".intent"), intent);
  EXPECT_EQ(testing::folderEntries(chat), std::vector<std::string>{"clip.mp4"});
  EXPECT_EQ(testing::statusOf(video).st_ino, placed.st_ino);

  // The doctor names the save, the video and the record.
  const auto doctor = testing::runNm(home_.path(), {"doctor"});
  const auto lines = testing::linesOf(doctor.out);
  const auto check = std::find(lines.begin(), lines.end(),
                               "problem  job files: 1 Telegram save that ended before it was "
                               "recorded");
  ASSERT_NE(check, lines.end()) << doctor.out;
  ASSERT_GE(lines.end() - check, 4);
  EXPECT_EQ(check[1], "         " + app_ + "/" + id + ".intent: its video stands as " + video +
                          ", which the extension does not list");
  EXPECT_EQ(check[2],
            "         mend: keep the videos named above (the extension does not list them), then "
            "remove the records of those saves:");
  EXPECT_EQ(check[3], "           rm -f '" + app_ + "/" + id + ".intent'");
}

}  // namespace
}  // namespace tavolin
