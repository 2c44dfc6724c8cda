#include "cli/doctor/job_files_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "jobs/placement_intent.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

std::string jobID(int n) {
  std::string id = std::to_string(n);
  id.insert(0, 32 - id.size(), 'a');
  return id;
}

class JobFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_);
    fs::create_directories(chat_);
  }

  std::string status(int n) const { return app_ + "/" + jobID(n) + ".status"; }
  std::string intent(int n) const { return app_ + "/" + jobID(n) + ".intent"; }
  std::string lock(int n) const { return app_ + "/" + jobID(n) + ".lock"; }

  testing::TempDir home_;
  const std::string app_ = home_ / "app";
  const std::string chat_ = home_ / "Downloads/Telegram/Chat_42";
};

TEST_F(JobFiles, StatusFilesTheHostCannotUseAreNamedWithWhy) {
  writeText(status(1), std::string(100000, ' '));
  fs::create_directory(status(2));
  ASSERT_EQ(::mkfifo(status(3).c_str(), 0600), 0);
  fs::create_symlink(home_ / "nothing", status(4));
  writeText(status(5), R"({"state":"done","files":["/x")");
  // Records the host reads: these are not named.
  writeText(status(6), R"({"state":"done","files":["/x"]})");
  writeText(status(7), R"({"state":"no such state"})");
  writeText(app_ + "/not-a-job-id.status", "{");

  const JobFileFindings found = findJobFileProblems(app_);
  EXPECT_EQ(found.unusable, 5u);
  EXPECT_EQ(found.unfinished, 0u);
  const Check check = checkJobFiles(app_);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.summary, "5 job files the host cannot use");
  ASSERT_EQ(check.details.size(), 6u);
  EXPECT_EQ(check.details[0],
            status(1) + ": larger than 64.0 KiB, more than any status record takes");
  EXPECT_EQ(check.details[1], status(2) + ": a folder, not a file");
  EXPECT_EQ(check.details[2], status(3) + ": not a regular file");
  EXPECT_EQ(check.details[3], status(4) + ": a symbolic link to nothing");
  EXPECT_TRUE(check.details[4].starts_with(status(5) + ": not a status record ("))
      << check.details[4];
  EXPECT_EQ(check.details[5],
            "the extension shows the download of such a status file as \"Download task was not "
            "found.\"");
  EXPECT_EQ(check.mend,
            "remove them (a status file is only the record of its download: the "
            "extension forgets that download, and a video it saved stays where it is):" +
                commandLine("rm -f '" + status(1) + "' '" + status(2) + "' '" + status(3) + "' '" +
                            status(4) + "' '" + status(5) + "'"));
}

TEST_F(JobFiles, ManyAreCountedAndTheFirstFewNamed) {
  for (int n = 1; n <= 8; ++n) writeText(status(n), "not JSON");
  const Check check = checkJobFiles(app_);
  EXPECT_EQ(check.summary, "8 job files the host cannot use");
  ASSERT_EQ(check.details.size(), maxNamedJobFiles + 2);
  EXPECT_TRUE(check.details[0].starts_with(status(1) + ": ")) << check.details[0];
  EXPECT_TRUE(check.details[4].starts_with(status(5) + ": ")) << check.details[4];
  EXPECT_EQ(check.details[5], "and 3 more");
}

// What a double Ctrl-C during tavolin-nm save-telegram leaves: the intent record of a save that
// is over, its lock free and no status written.
TEST_F(JobFiles, ASaveThatEndedBeforeItWasRecordedIsNamedWithItsVideo) {
  const std::string video = chat_ + "/clip (2).mp4";
  writeText(video, "video");
  writeText(chat_ + "/clip.mp4", "another video");
  const struct stat placed = testing::statusOf(video);
  ASSERT_FALSE(writeIntent(app_, jobID(1),
                           {chat_, "clip.mp4", static_cast<std::int64_t>(placed.st_dev),
                            static_cast<std::int64_t>(placed.st_ino), 5}));
  writeText(lock(1), "");
  // Killed before it placed anything; its lock file never made.
  ASSERT_FALSE(writeIntent(app_, jobID(2), {chat_, "other.mp4", 0, 0, 0}));
  // Not named: a save at work, one that recorded its job, an intent that is not one.
  ASSERT_FALSE(writeIntent(app_, jobID(3), {chat_, "live.mp4", 0, 0, 0}));
  auto holder =
      testing::ChildProcess::start(TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", lock(3)}});
  ASSERT_TRUE(holder.ok());
  ASSERT_EQ(holder.value().readLine(), "locked");
  ASSERT_FALSE(writeIntent(app_, jobID(4), {chat_, "done.mp4", 0, 0, 0}));
  writeText(status(4), R"({"state":"done","files":["/x"]})");
  writeText(intent(5), R"({"folder":"relative","name":"x.mp4"})");

  const Check check = checkJobFiles(app_);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.summary,
            "1 job file the host cannot use; 2 Telegram saves that ended before they were "
            "recorded");
  EXPECT_EQ(
      check.details,
      (std::vector<std::string>{
          intent(5) + ": not an intent record",
          intent(1) + ": its video stands as " + video + ", which the extension does not list",
          intent(2) + ": a save of \"other.mp4\" into " + chat_ + ", which holds no video of it",
      }));
  EXPECT_EQ(check.mend, "remove them:" + commandLine("rm -f '" + intent(5) + "'") +
                            "\nkeep the videos named above (the extension does not list them), "
                            "then remove the records of those saves:" +
                            commandLine("rm -f '" + intent(1) + "' '" + intent(2) + "'"));
  // Looking made no lock file and changed nothing.
  EXPECT_FALSE(fs::exists(lock(2)));
  holder.value().finish();
}

TEST_F(JobFiles, NothingToNameIsHealthy) {
  writeText(status(1), R"({"state":"running"})");
  EXPECT_EQ(findingsText(checkJobFiles(app_)), "all readable");
  EXPECT_TRUE(checkJobFiles(app_).ok);
  EXPECT_TRUE(checkJobFiles(home_ / "no-such-folder").ok);
}

}  // namespace
}  // namespace tavolin::cli
