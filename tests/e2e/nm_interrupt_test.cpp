// tavolin-nm stopped by Ctrl-C, as a shell delivers it: SIGINT to the whole process group of the
// job. A streamed Telegram save is dropped by the host, which is left out of that group, so that
// nothing of it stays behind; a followed download goes on, and what was printed finds it again:
// its ID, and "watch" and "cancel" that take the start of an ID as the progress bars show it.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::linesOf;
using testing::readText;
using testing::writeText;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void makeExecutable(const std::string& path, const std::string& content) {
  writeText(path, content);
  ::chmod(path.c_str(), 0755);
}

// Waits until found says yes, for at most 30 seconds.
template <class F>
bool eventually(F found) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!found()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class NmInterrupt : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_ + "/bin"); }
  void TearDown() override {
    for (const auto& id : started_)
      EXPECT_TRUE(eventually([&] { return !testing::processRunsWith({"worker", id}); })) << id;
  }

  testing::ProcessOptions nmOptions(std::vector<std::string> args, const std::string& host) {
    args.insert(args.begin(), {"--host", host});
    testing::ProcessOptions options;
    options.arguments = args;
    options.environment =
        testing::environmentWith({{"HOME", home_.path()},
                                  {"PATH", emptyFolder_.path()},
                                  {"TAVOLIN_TEST_PROGRAM_ROOT", emptyFolder_.path()},
                                  {"TAVOLIN_TEST_TIME_LIMIT_MS", ""},
                                  {"TZ", "UTC0"}});
    return options;
  }

  // tavolin-nm started as a shell starts a job: in a process group of its own, which a Ctrl-C on
  // the terminal signals whole.
  testing::ChildProcess startJob(const std::vector<std::string>& args, const std::string& host) {
    auto options = nmOptions(args, host);
    options.newProcessGroup = true;
    auto child = testing::ChildProcess::start(testing::nmBinary, options);
    EXPECT_TRUE(child.ok()) << child.error().message();
    return child.ok() ? std::move(child.value()) : testing::ChildProcess();
  }

  testing::ProcessResult nm(const std::vector<std::string>& args,
                            const std::string& host = testing::hostBinary) {
    auto run = testing::runProcess(testing::nmBinary, nmOptions(args, host));
    EXPECT_TRUE(run.ok()) << run.error().message();
    return run.ok() ? run.value() : testing::ProcessResult{};
  }

  void plantStatus(const std::string& id, const std::string& status) {
    writeText(app_ + "/" + id + ".status", status);
  }

  testing::ProcessResult interruptedSave(const std::string& file);

  testing::TempDir home_, emptyFolder_, dest_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  std::vector<std::string> started_;
};

// save-telegram into dest_'s chat C_1, stopped by Ctrl-C while the host holds still mid-stream,
// so that it finds the video half sent.
testing::ProcessResult NmInterrupt::interruptedSave(const std::string& file) {
  // The host, which writes its process ID where the test finds it.
  const std::string pidFile = home_ / "host.pid";
  fs::remove(pidFile);
  const std::string host =
      "/bin/sh -c 'echo $$ > " + pidFile + "; exec " + testing::hostBinary + " \"$@\"' sh";
  const std::string chat = dest_ / "Telegram/C_1";

  auto job = startJob({"save-telegram", file, "--chat", "C_1", "--dir", dest_.path()}, host);
  EXPECT_GT(job.pid(), 0);
  if (job.pid() <= 0) return {};
  std::string partial;
  EXPECT_TRUE(eventually([&] {
    if (!fs::is_directory(chat)) return false;
    for (const auto& name : testing::folderEntries(chat)) {
      if (name.starts_with(".tavolin-") && name.ends_with(".partial")) partial = chat + "/" + name;
    }
    return !partial.empty() && !readText(pidFile).empty();
  }));
  const pid_t hostPid = partial.empty() ? 0 : std::stoi(readText(pidFile));
  if (hostPid > 0) {
    EXPECT_EQ(::kill(hostPid, SIGSTOP), 0);
    EXPECT_LT(testing::statusOf(partial).st_size, 64 * 1024 * 1024) << "the stream was over";
  }
  EXPECT_EQ(::kill(-job.pid(), SIGINT), 0);
  if (hostPid > 0) {
    EXPECT_EQ(::kill(hostPid, SIGCONT), 0);
  }
  auto run = job.finish();
  if (hostPid > 0) {
    EXPECT_TRUE(testing::processEnded(hostPid));
  }
  return run;
}

TEST_F(NmInterrupt, CtrlCDuringASaveTelegramLeavesOnlyTheJobsLock) {
  // Large enough that the stream is still under way when the host is caught.
  const std::string file = home_ / "clip.mp4";
  writeText(file, std::string(64 * 1024 * 1024, 'v'));
  const std::string telegram = dest_ / "Telegram";
  const std::string chat = telegram + "/C_1";

  // The folders the save created go again; those that were there stay, and so does what they
  // hold.
  struct Case {
    std::string what;
    std::vector<std::string> before;  // folders made first, in order
    std::string kept;                 // a file that was there already
    std::vector<std::string> after;   // dest_'s entries, and Telegram's where it stays
  } cases[] = {
      {"neither folder was there", {}, "", {}},
      {"the Telegram folder was there", {telegram}, "", {"Telegram"}},
      {"the chat's folder was there, empty", {telegram, chat}, "", {"Telegram", "C_1"}},
      {"the chat's folder held a video",
       {telegram, chat},
       chat + "/earlier.mp4",
       {"Telegram", "C_1"}},
  };
  std::set<std::string> locks;  // of the saves before
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(telegram);
    for (const auto& folder : c.before) fs::create_directory(folder);
    if (!c.kept.empty()) writeText(c.kept, "video");

    const auto run = interruptedSave(file);
    // Ended by the signal, as the shell expects (it shows 130), once the host was gone.
    EXPECT_EQ(run.signal, SIGINT) << "exit status " << run.exitCode << ": " << run.err;
    EXPECT_EQ(run.err, "tavolin-nm: interrupted: nothing was saved\n");

    std::vector<std::string> after = testing::folderEntries(dest_.path());
    if (fs::is_directory(telegram)) {
      const auto inside = testing::folderEntries(telegram);
      after.insert(after.end(), inside.begin(), inside.end());
    }
    EXPECT_EQ(after, c.after);
    if (fs::is_directory(chat)) {
      EXPECT_EQ(testing::folderEntries(chat), c.kept.empty()
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"earlier.mp4"});
    }
    // Of the job's files only its lock, which is never removed.
    auto jobFiles = testing::folderEntries(app_);
    std::erase(jobFiles, "bin");
    std::erase_if(jobFiles, [&](const std::string& name) { return locks.contains(name); });
    ASSERT_EQ(jobFiles.size(), 1u) << ::testing::PrintToString(jobFiles);
    EXPECT_TRUE(std::regex_match(jobFiles[0], std::regex("[0-9a-f]{32}\\.lock"))) << jobFiles[0];
    locks.insert(jobFiles[0]);
  }
}

TEST_F(NmInterrupt, CtrlCLeavesADownloadRunningAndSaysHowToFollowOrCancelIt) {
  makeExecutable(app_ + "/bin/ffmpeg", "#!/bin/sh\nexit 0\n");
  makeExecutable(app_ + "/bin/ffprobe", "#!/bin/sh\nexit 0\n");
  makeExecutable(app_ + "/bin/yt-dlp",
                 "#!/bin/sh\nPATH=/usr/bin:/bin\necho 'DB_PROGRESS 1 10 NA'\nsleep 60\n");

  auto job = startJob({"download", "https://videos.example.com/watch/42", "--dir", dest_.path()},
                      testing::hostWithFakesBinary);
  ASSERT_GT(job.pid(), 0);
  const std::string startedLine = job.readLine();
  std::smatch started;
  ASSERT_TRUE(std::regex_match(startedLine, started, std::regex("([0-9a-f]{32}) started .*")))
      << startedLine;
  const std::string id = started[1];
  started_.push_back(id);

  ASSERT_EQ(::kill(-job.pid(), SIGINT), 0);
  const auto run = job.finish();
  EXPECT_EQ(run.signal, SIGINT) << "exit status " << run.exitCode << ": " << run.err;
  // The search path here does not find tavolin-nm: the commands name it by its path.
  EXPECT_EQ(run.err, "tavolin-nm: stopped watching; the download goes on: " + id + "\n" +
                         "  follow it:  " + testing::nmBinary + " watch " + id + "\n" +
                         "  cancel it:  " + testing::nmBinary + " cancel " + id + "\n");
  EXPECT_TRUE(testing::processRunsWith({"worker", id}));

  // The start of the ID, as a progress bar shows it, finds the job again.
  const std::string shortID = id.substr(0, 8);
  auto cancel = nm({"cancel", shortID}, testing::hostWithFakesBinary);
  EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
  EXPECT_EQ(cancel.out, id + " cancel requested\n");
  auto watch = nm({"watch", shortID}, testing::hostWithFakesBinary);
  EXPECT_EQ(watch.exitCode, 3) << watch.err;
  const auto lines = linesOf(watch.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(id + " cancelled ")) << watch.out;
}

TEST_F(NmInterrupt, CancelAnswersForEachJobAndIDStartsMustNameOneJob) {
  const std::string running = "24e201ce000000000000000000000001";
  const std::string twin = "24e201cf000000000000000000000002";
  const std::string done = "5d000000000000000000000000000003";
  plantStatus(running, R"({"state":"running","totalBytes":100,"downloadedBytes":40})");
  plantStatus(twin, R"({"state":"running","totalBytes":100,"downloadedBytes":40})");
  plantStatus(done, R"({"state":"done","totalBytes":10,"progress":100})");

  // One asked, one refused: each answered, and the status says that not all went well.
  auto mixed = nm({"cancel", "24e201ce", "5d"});
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_EQ(mixed.out, running + " cancel requested\n");
  EXPECT_EQ(mixed.err, "tavolin-nm: " + done + ": This download cannot be canceled.\n");
  EXPECT_TRUE(fs::exists(app_ + "/" + running + ".cancel"));
  // A host that cannot answer is told as such.
  auto broken = nm({"cancel", twin}, "/bin/sh -c 'exit 5'");
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_TRUE(has(broken.err, "exit status 5")) << broken.err;

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"watch", "24e201c"},
       "tavolin-nm: \"24e201c\" is the start of 2 job IDs (" + running + ", " + twin +
           "): give more of it\n"},
      {{"cancel", "24"}, "is the start of 2 job IDs"},
      {{"watch", done, "77"}, "tavolin-nm: no job ID begins with \"77\"\n"},
      {{"cancel", "5D"}, "tavolin-nm: \"5D\" is not a job ID"},
      {{"cancel"}, "tavolin-nm: cancel needs at least one job ID\n"},
  };
  for (const auto& c : cases) {
    auto run = nm(c.args);
    EXPECT_EQ(run.exitCode, 64) << c.args.back();
    EXPECT_TRUE(run.err.starts_with(c.message) || has(run.err, c.message))
        << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args.back();
  }

  auto watch = nm({"watch", "5d"});
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  EXPECT_TRUE(watch.out.starts_with(done + " done 100.0 10/10")) << watch.out;
}

}  // namespace
}  // namespace tavolin
