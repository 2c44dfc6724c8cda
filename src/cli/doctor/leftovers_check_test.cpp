#include "cli/doctor/leftovers_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;
using testing::writeText;

const std::string stale = "0123456789abcdef0123456789abcdef";
const std::string live = "11111111111111111111111111111111";
const std::string finished = "22222222222222222222222222222222";

void age(const std::string& path, int seconds) {
  timeval times[2] = {};
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_); }

  void job(const std::string& id, const std::string& status, int ageSeconds,
           const std::string& destination) {
    writeText(app_ + "/" + id + ".status", status);
    age(app_ + "/" + id + ".status", ageSeconds);
    writeText(app_ + "/" + id + ".directory", destination);
  }
  void workFolder(const std::string& id) {
    fs::create_directories(destination_ / (".tavolin-" + id + "-x1y2z3"));
  }

  testing::TempDir home_, destination_;
  const std::string app_ = home_ / "app";
  const std::string running = R"({"state":"running"})";
};

// The mend that sends the user to clean, as the doctor words it for words that run tavolin-nm.
std::string cleanMend(const std::string& nm) {
  return "the work folders, partial files and unfinished copies of jobs that are over are removed "
         "when you run this in Terminal:" +
         commandLine(nm + " clean");
}

TEST_F(Leftovers, WhatJobsThatAreOverLeftIsCountedByKindWithItsBytes) {
  const std::string telegram = "33333333333333333333333333333333";
  job(stale, running, 3600, destination_.path());
  job(live, running, 3600, destination_.path());  // its status aged, its lock held
  job(finished, R"({"state":"done","files":["/x"]})", 3600, destination_.path());
  workFolder(stale);
  workFolder(live);
  workFolder(finished);  // removal failed at the end of a job
  writeText(destination_ / (".tavolin-" + stale + "-x1y2z3/video.mp4.part"),
            std::string(1500, 'v'));
  // A Telegram job's chat folder, named by its destination file: a partial file and a copy.
  const std::string chat = destination_ / "Telegram/Chat_42";
  fs::create_directories(chat);
  writeText(app_ + "/" + telegram + ".directory", chat);
  writeText(chat + "/.tavolin-" + telegram + "-Ab12Cd.partial", std::string(2048, 'p'));
  writeText(chat + "/.tavolin-" + telegram + "-Ab12Cd.copy", std::string(10, 'c'));
  writeText(chat + "/.tavolin-" + live + "-Ab12Cd.partial", "live");
  // Not a job's: other hidden files, a partial file of the old random name, a link.
  writeText(destination_ / ".tavolin-abc.partial", "");
  writeText(destination_ / ".tavolin-0123456789abcdef0123456789abcdefx", "");
  fs::create_symlink(chat, destination_ / (".tavolin-" + stale + "-Qq0Zz9"));

  auto holder = testing::ChildProcess::start(
      TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", app_ + "/" + live + ".lock"}});
  ASSERT_TRUE(holder.ok());
  ASSERT_EQ(holder.value().readLine(), "locked");

  const auto found = findLeftovers(app_);
  EXPECT_EQ(found.jobs, 3u);
  EXPECT_EQ(found.running, 1u);  // silent for an hour, but alive
  EXPECT_EQ(found.staleStatus, 1u);
  EXPECT_EQ(found.workFolders, 2u);
  EXPECT_EQ(found.workFolderBytes, 1500u);
  EXPECT_EQ(found.partialFiles, 1u);
  EXPECT_EQ(found.partialFileBytes, 2048u);
  EXPECT_EQ(found.copyFiles, 1u);
  EXPECT_EQ(found.copyFileBytes, 10u);

  const Check check = checkLeftovers(app_, "tavolin-nm");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(findingsText(check),
            "1 \"running\" status file of a worker that stopped responding; 2 work folders "
            "(1.5 KiB); 1 partial file (2.0 KiB); 1 unfinished copy (10 B)\n3 jobs, 1 running");
  EXPECT_EQ(check.mend, cleanMend("tavolin-nm") +
                            "\nthe extension shows those downloads as stopped; start them again, "
                            "then remove what is left, for example:" +
                            commandLine("rm -rf '" + app_ + "/" + stale + ".status'"));

  // Looking removed nothing and made no lock file.
  EXPECT_EQ(testing::folderEntries(chat).size(), 3u);
  EXPECT_TRUE(fs::exists(destination_ / (".tavolin-" + stale + "-x1y2z3")));
  EXPECT_FALSE(fs::exists(app_ + "/" + stale + ".lock"));
  EXPECT_FALSE(fs::exists(app_ + "/" + telegram + ".lock"));

  // Only hidden files of jobs that are over: the mend is clean alone.
  holder.value().finish();
  fs::remove(app_ + "/" + stale + ".status");
  fs::remove(app_ + "/" + live + ".status");
  const Check onlyHidden = checkLeftovers(app_, "tavolin-nm");
  EXPECT_EQ(findingsText(onlyHidden),
            "3 work folders (1.5 KiB); 2 partial files (2.0 KiB); 1 unfinished copy (10 B)\n"
            "1 job, 0 running");
  EXPECT_EQ(onlyHidden.mend, cleanMend("tavolin-nm"));
  // Named as the caller's words run tavolin-nm.
  EXPECT_EQ(checkLeftovers(app_, "\"/Users/me/My Tools/tavolin-nm\"").mend,
            cleanMend("\"/Users/me/My Tools/tavolin-nm\""));
}

TEST_F(Leftovers, CookieFilesCountOnlyWhenNoDownloadCouldStillNeedThem) {
  writeText(app_ + "/cookies-old", "");
  age(app_ + "/cookies-old", 3600);
  writeText(app_ + "/cookies-new", "");  // a "resolve" may be using it right now
  writeText(app_ + "/.tavolin-aBcDeF", "");
  age(app_ + "/.tavolin-aBcDeF", 3600);

  auto found = findLeftovers(app_);
  EXPECT_EQ(found.cookieFiles, 1u);
  EXPECT_EQ(found.temporaryFiles, 1u);

  job(live, running, 1, destination_.path());
  found = findLeftovers(app_);
  EXPECT_EQ(found.cookieFiles, 0u);
  EXPECT_EQ(found.cookieFilesInUse, 1u);
  const Check check = checkLeftovers(app_, "tavolin-nm");
  EXPECT_FALSE(check.ok);  // the temporary file
  EXPECT_EQ(findingsText(check),
            "1 half-written temporary file\n1 job, 1 running, 1 cookie file that running "
            "downloads may use");
}

TEST_F(Leftovers, NothingLeftIsHealthyAndHostileJobFilesAreSkipped) {
  job(finished, R"({"state":"error","message":"Download failed."})", 3600, destination_.path());
  // A destination file naming a FIFO, a relative path, and one too large to be a path.
  const std::string fifo = home_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  job(stale, R"({"state":"cancelled"})", 3600, fifo);
  job(live, R"({"state":"cancelled"})", 3600, "relative/folder");
  writeText(app_ + "/33333333333333333333333333333333.directory", std::string(100000, '/'));
  writeText(app_ + "/44444444444444444444444444444444.status", std::string(100000, ' '));

  const Check check = checkLeftovers(app_, "tavolin-nm");
  EXPECT_TRUE(check.ok) << findingsText(check);
  EXPECT_EQ(findingsText(check), "none\n4 jobs, 0 running");
  EXPECT_EQ(findingsText(checkLeftovers(home_ / "no-such-folder", "tavolin-nm")),
            "none\n0 jobs, 0 running");
}

TEST_F(Leftovers, TheLatestFailedJobIsNamedWithItsReasonAsInformation) {
  const std::string failed = R"({"state":"error","message":"Download failed."})";
  const std::string privacyMend =
      "mend for that job: macOS's privacy protection kept tavolin-host out of the folder; allow "
      "tavolin-host in System Settings › Privacy & Security › Files and Folders (or Full Disk "
      "Access), then start the download again";
  const std::string recordedRefusal = testing::readText(
      TAVOLIN_SOURCE_DIR "/src/cli/doctor/samples/yt-dlp-2023.03.04-debian12-http-mp4-eperm.txt");
  const std::string older = "33333333333333333333333333333333";
  const std::string log = app_ + "/" + finished + ".log";
  job(older, failed, 7200, destination_.path());
  writeText(app_ + "/" + older + ".log", "ERROR: the older one\n");
  job(finished, failed, 600, destination_.path());
  job(live, R"({"state":"done","files":["/x"]})", 1, destination_.path());  // newer, not failed
  struct Case {
    std::string label;
    std::string log;  // of the newest failed job; nothing written when empty
    std::string line;
  } cases[] = {
      {"an error line",
       "WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!\n"
       "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
       "The downloader exited with status 1.\n",
       "latest failed job " + finished +
           ": ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found"},
      {"no error line", "WARNING: slow\r\nThe downloader was ended by signal 9.\n\n",
       "latest failed job " + finished + ": The downloader was ended by signal 9."},
      {"hostile bytes",
       "ERROR: \x1b[2J\x1b]0;owned\x07\xc2\x9b"
       "6n\n",
       "latest failed job " + finished + ": ERROR: ?[2J?]0;owned??6n"},
      // macOS's privacy protection refuses the folder: the worker's own reason, and what yt-dlp
      // wrote when the system refused it its file (recorded with EPERM injected into that open).
      {"the work folder refused",
       "The work folder could not be made in the selected folder: mkdtemp " + destination_.path() +
           "/.tavolin-" + finished + "-q7Rt2K: Operation not permitted\n",
       "latest failed job " + finished +
           ": The work folder could not be made in the selected folder: mkdtemp " +
           destination_.path() + "/.tavolin-" + finished + "-q7Rt2K: Operation not permitted\n" +
           privacyMend},
      {"yt-dlp's file refused", recordedRefusal + "The downloader exited with status 1.\n",
       "latest failed job " + finished +
           ": ERROR: unable to open for writing: [Errno 1] Operation not permitted: "
           "'/tmp/eperm/out/clip.mp4.part'\n" +
           privacyMend},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeText(log, c.log);
    const Check check = checkLeftovers(app_, "tavolin-nm");
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(findingsText(check), "none\n3 jobs, 0 running\n" + c.line);
  }

  // The newest failed job without a log, or with nothing in it, names none: not the older one.
  for (const char* content : {"", " \n\n"}) {
    writeText(log, content);
    EXPECT_EQ(findingsText(checkLeftovers(app_, "tavolin-nm")), "none\n3 jobs, 0 running")
        << content;
  }
  std::filesystem::remove(log);
  EXPECT_EQ(findLeftovers(app_).latestFailedJob, finished);
  EXPECT_EQ(findingsText(checkLeftovers(app_, "tavolin-nm")), "none\n3 jobs, 0 running");
  // Nor does one that is no file to read: a FIFO (read without waiting for a writer), a file
  // beyond the job-file bound.
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  EXPECT_EQ(findingsText(checkLeftovers(app_, "tavolin-nm")), "none\n3 jobs, 0 running");
  std::filesystem::remove(log);
  writeText(log, "ERROR: " + std::string(100000, 'x') + "\n");
  EXPECT_EQ(findingsText(checkLeftovers(app_, "tavolin-nm")), "none\n3 jobs, 0 running");
  std::filesystem::remove(log);

  // Under a problem it is a detail too: the verdict and the findings are the leftovers' alone.
  writeText(log, "ERROR: Not Found\n");
  workFolder(finished);
  const Check problem = checkLeftovers(app_, "tavolin-nm");
  EXPECT_FALSE(problem.ok);
  EXPECT_EQ(findingsText(problem), "1 work folder (0 B)\n3 jobs, 0 running\nlatest failed job " +
                                       finished + ": ERROR: Not Found");
  // So is the mend for macOS's refusal, beside the check's own.
  writeText(log, recordedRefusal);
  const Check refused = checkLeftovers(app_, "tavolin-nm");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.summary, problem.summary);
  EXPECT_EQ(refused.mend, problem.mend);
  EXPECT_EQ(refused.details.back(), privacyMend);
}

}  // namespace
}  // namespace tavolin::cli
