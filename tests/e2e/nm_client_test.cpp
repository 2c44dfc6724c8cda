// tavolin-nm against the real built host: "send", "watch", "download" and "save-telegram", as a
// support engineer runs them, with the host's replies, its failures and the user's mistakes.
// Downloads run the test build of the host with stand-in tools in the throwaway home's tool
// folder; nothing of the machine's own is used.

#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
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

// Job IDs are 32 lowercase hex digits; the same digits in capitals are refused further down. No
// test plants a status for unknownID, so the host has to answer that the task was not found.
const std::string doneID = "0123456789abcdef0123456789abcdef";
const std::string runningID = "11111111111111111111111111111111";
const std::string errorID = "22222222222222222222222222222222";
const std::string unknownID = "33333333333333333333333333333333";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The mode is set after writing, because a newly written file has no execute permission and the
// scripts planted here are started as programs.
void makeExecutable(const std::string& path, const std::string& content) {
  writeText(path, content);
  ::chmod(path.c_str(), 0755);
}

class NmClient : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_ + "/bin"); }
  void TearDown() override {
    // Workers must be done with the test's folders before they go.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The 20 seconds are shared by all the jobs, not granted to each. Once they are used up, the
    // remaining IDs are passed over at once and the folders go even if a worker still runs, so a
    // stuck worker cannot hang the suite.
    for (const auto& id : started_) {
      while (testing::processRunsWith({"worker", id}) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    }
  }

  // tavolin-nm with the real host (or the one given), nothing of the machine's own on the path.
  testing::ProcessResult nm(std::vector<std::string> args,
                            const std::string& host = testing::hostBinary) {
    // An empty host leaves --host out, so tavolin-nm falls back on the host installed in app_.
    // Otherwise the option goes in front of the command.
    if (!host.empty()) args.insert(args.begin(), {"--host", host});
    // TZ is fixed because placed Telegram files carry a local time in their names; with UTC the
    // expected names hold on a machine in any time zone.
    return testing::runNm(home_.path(), args,
                          {{"PATH", emptyFolder_.path()},
                           {"TAVOLIN_TEST_PROGRAM_ROOT", emptyFolder_.path()},
                           {"TAVOLIN_TEST_TIME_LIMIT_MS", ""},
                           {"TZ", "UTC0"}});
  }

  // The file is written in place, so plant it before tavolin-nm starts. To change a status while a
  // host may be reading it, write a new file and rename it, as the watch test does.
  void plantStatus(const std::string& id, const std::string& status) {
    writeText(app_ + "/" + id + ".status", status);
  }

  // home_ has to stay declared above app_: members are initialised in order of declaration, and
  // app_ is built from home_'s path.
  testing::TempDir home_, emptyFolder_, dest_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  std::vector<std::string> started_;
};

TEST_F(NmClient, SendShowsTheReplyIndentedAndExitsByItsKind) {
  auto batch = nm({"send", R"({"Action":"statusBatch"})"});
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  // The whole reply is compared, with its keys in alphabetical order, so a new capability or a new
  // release number has to be entered here too. The version must agree with the one the --version
  // check expects.
  EXPECT_EQ(batch.out,
            "{\n"
            "  \"statuses\": {},\n"
            "  \"telegramBotSave\": true,\n"
            "  \"telegramDirectSave\": true,\n"
            "  \"telegramSave\": true,\n"
            "  \"telegramStableFolder\": true,\n"
            "  \"version\": \"2.0.1\"\n"
            "}\n");
  EXPECT_EQ(batch.err, "");

  // "nope" is not a job ID, so the host replies with an error. That reply is still whole and goes
  // to standard output; only exit status 1 tells it from a success.
  auto refused = nm({"send", R"({"Action":"cancel","ID":"nope"})"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "{\n  \"error\": \"Invalid download ID.\"\n}\n");

  auto unknown = nm({"send", "{}"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.out, "{\n  \"error\": \"未知操作。\"\n}\n");

  // Without --host, the installed host answers.
  fs::copy_file(testing::hostBinary, app_ + "/tavolin-host");
  auto installed = nm({"send", R"({"Action":"statusBatch","IDs":[")" + unknownID + "\"]}"}, "");
  // A job that is not found still gives exit status 0: the trouble belongs to that job's entry,
  // while the request itself was answered.
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_TRUE(has(installed.out, "\"message\": \"Download task was not found.\"")) << installed.out;
}

TEST_F(NmClient, AHostThatGivesNoWholeReplyIsDescribed) {
  // host is a command line, not just a path, so it may carry quoted arguments. Each fragment in
  // told must appear on standard error. In the half-frame case the script reads the 6 bytes of the
  // request, a 4-byte length and "{}", then announces 8 bytes (octal 010) but sends 2 and exits.
  struct Case {
    std::string label;
    std::string host;
    std::string request;
    std::vector<std::string> told;
  } cases[] = {
      {"exits with a message",
       "/bin/sh -c 'echo \"cannot go on\" >&2; exit 7'",
       "{}",
       {"the host: exit status 7, standard error:\n    cannot go on"}},
      {"killed", "/bin/sh -c 'kill -9 $$'", "{}", {"the host: ended by signal 9"}},
      {"half a frame",
       R"(/bin/sh -c '/usr/bin/head -c 6 >/dev/null; printf "\010\000\000\000{}"')",
       "{}",
       {"an incomplete reply; the host: exit status 0"}},
      // The real host started without an origin it accepts exits at once without a word.
      {"origin refused",
       testing::hostBinary + " worker",
       "{}",
       {"no reply; the host: exit status 1, nothing on standard error"}},
      // ... and ends the same way on a request it cannot read.
      {"unreadable request",
       testing::hostBinary,
       "[1]",
       {"no reply; the host: exit status 1, nothing on standard error"}},
      {"not there",
       "/nonexistent/tavolin-host",
       "{}",
       {"cannot start the host: ", "/nonexistent/tavolin-host"}},
  };
  for (const auto& c : cases) {
    auto run = nm({"send", c.request}, c.host);
    // Status 2 means that no whole reply came, as opposed to 1 for a reply that is an error.
    // Standard output stays empty, so a caller reading it gets no fragment of a reply.
    EXPECT_EQ(run.exitCode, 2) << c.label << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.label;
    for (const auto& part : c.told) EXPECT_TRUE(has(run.err, part)) << c.label << ": " << run.err;
  }
}

TEST_F(NmClient, MistakesAreRefusedBeforeAnyHostStarts) {
  const std::string marker = home_ / "host-ran";
  const std::string host = home_ / "host";
  makeExecutable(host, "#!/bin/sh\ntouch '" + marker + "'\n");
  const std::string video = dest_ / "clip.mp4";
  writeText(video, "v");
  writeText(dest_ / "empty.mp4", "");
  writeText(dest_ / "notes.txt", "n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no command given"},
      {{"fetch"}, "unknown command \"fetch\""},
      {{"send", "--dir", "/x", "{}"}, "unknown option --dir"},
      {{"send"}, "send takes exactly one argument"},
      {{"send", "{", "}"}, "send takes exactly one argument"},
      {{"send", "{\"a\":}"}, "the request is not well-formed JSON"},
      {{"send", "1"}, "the request must be 2 to 1048576 bytes long"},
      {{"--host", host, "send", "--host", host, "{}"}, "option --host is given twice"},
      {{"--host", host, "doctor"}, "doctor does not take --host"},
      {{"--host", host, "clean"}, "clean does not take --host"},
      {{"watch"}, "watch needs at least one job ID"},
      {{"watch", doneID, "0123456789ABCDEF0123456789ABCDEF"},
       "\"0123456789ABCDEF0123456789ABCDEF\" is not a job ID"},
      {{"download"}, "download takes exactly one argument"},
      {{"download", "https://videos.example.com/1", "--title"}, "option --title needs a value"},
      {{"save-telegram", video}, "save-telegram needs --chat"},
      {{"save-telegram", video, "--chat", "Some Chat"},
       "--chat \"Some Chat\" is not a chat folder"},
      {{"save-telegram", video, "--chat", "a/b_42"}, "is not a chat folder name the host accepts"},
      {{"save-telegram", dest_ / "gone.mp4", "--chat", "C_1"}, "No such file or directory"},
      {{"save-telegram", dest_.path(), "--chat", "C_1"}, "is not a regular file"},
      {{"save-telegram", dest_ / "empty.mp4", "--chat", "C_1"}, "is empty"},
      {{"save-telegram", dest_ / "notes.txt", "--chat", "C_1"}, "FILE must be a video"},
  };
  for (const auto& c : cases) {
    // Every command line runs with the recording host, unless it names its own or has no
    // command at all.
    std::vector<std::string> args;
    if (!c.args.empty() && c.args.front() != "--host") args = {"--host", host};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = testing::runNm(home_.path(), args);
    const std::string shown = args.empty() ? "(none)" : args.back();
    EXPECT_EQ(run.exitCode, 64) << shown;
    EXPECT_TRUE(has(run.err, "tavolin-nm: " + c.message) || has(run.err, c.message))
        << shown << ": " << run.err;
    EXPECT_TRUE(has(run.err, "tavolin-nm --help")) << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
  EXPECT_FALSE(fs::exists(marker));

  auto help = testing::runNm(home_.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"send JSON", "watch ID", "download URL", "save-telegram FILE", "doctor",
                           "clean", "Exit status:", "  64  usage error"})
    EXPECT_TRUE(has(help.out, part)) << part;

  // The release's version, the same that the host reports to the extension.
  auto version = testing::runNm(home_.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tavolin-nm 2.0.1\n");
  EXPECT_EQ(version.err, "");
  auto extra = testing::runNm(home_.path(), {"--version", "extra"});
  EXPECT_EQ(extra.exitCode, 64);
  EXPECT_EQ(extra.out, "");
  EXPECT_TRUE(extra.err.starts_with("tavolin-nm: --version takes no arguments\n")) << extra.err;
}

TEST_F(NmClient, WatchFollowsEachJobUntilItEnds) {
  const std::string file = dest_ / "Clip_20260101-1.mp4";
  writeText(file, "0123456789");
  plantStatus(doneID,
              R"({"state":"done","files":[")" + file + R"("],"totalBytes":10,"progress":100})");
  // 40 of 100 bytes is what the first look should find, printed as "running 40.0 40/100" before
  // the thread replaces the status.
  plantStatus(runningID,
              R"({"state":"running","totalBytes":100,"downloadedBytes":40,"progress":40})");
  // The worker of the running job finishes a moment later.
  std::thread worker([&] {
    // The pause has to outlast tavolin-nm's start and its first look at the job. With a much
    // shorter one the job might already be done and its running line would be missing.
    std::this_thread::sleep_for(1200ms);
    writeText(app_ + "/" + runningID + ".status.new",
              R"({"state":"done","files":[")" + file + R"("],"totalBytes":100,"progress":100})");
    // Renaming within one folder swaps the file in a single step, so the host reads either the old
    // status or the new one, not a half-written one.
    fs::rename(app_ + "/" + runningID + ".status.new", app_ + "/" + runningID + ".status");
  });
  const auto start = std::chrono::steady_clock::now();
  // doneID is given twice, yet the expected output has a single line for it: a repeated ID is
  // followed once.
  auto run = nm({"watch", doneID, runningID, doneID});
  // The thread is joined before the results are checked; a std::thread destroyed while still
  // joinable ends the whole test program.
  worker.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A line holds the ID, state, percentage, bytes so far over total, and then the file or message.
  // The done statuses give no downloadedBytes, and the total is shown on both sides, as in 10/10.
  EXPECT_EQ(linesOf(run.out), (std::vector<std::string>{
                                  doneID + " done 100.0 10/10 " + file,
                                  runningID + " running 40.0 40/100",
                                  runningID + " done 100.0 100/100 " + file,
                              }));
  // Shows that the watch really waited for the running job. The bound is below the thread's 1.2
  // seconds because the clock is read after the thread has started.
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1s);

  plantStatus(errorID, R"({"state":"error","message":"Download failed."})");
  auto failed = nm({"watch", doneID, errorID, unknownID});
  // One failed job is enough for status 3, even though doneID succeeded. The others are still
  // reported, and figures absent from a status print as 0.0 0/0.
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(linesOf(failed.out), (std::vector<std::string>{
                                     doneID + " done 100.0 10/10 " + file,
                                     errorID + " error 0.0 0/0 Download failed.",
                                     unknownID + " error 0.0 0/0 Download task was not found.",
                                 }));

  // A host that fails halfway ends the watch with its story.
  auto broken = nm({"watch", runningID}, "/bin/sh -c 'exit 5'");
  // Status 2, not 3: here the host failed, and nothing is known about how the job ended.
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_TRUE(has(broken.err, "exit status 5")) << broken.err;
}

// The lines of a failed job's log, as a worker writes them, with what a hostile page or a planted
// file may put there: escape sequences (a title change, a screen clear), a C1 CSI, a byte that is
// not UTF-8, a carriage return.
const std::string hostileLog =
    "WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!\n"
    "ERROR: [generic] \x1b]0;owned\x07Unable to download webpage: \x1b[2JHTTP Error 404: Not "
    "Found \xc2\x9b"
    "6n\xff\r\n"
    "The downloader exited with status 1.\n";
const std::vector<std::string> hostileLogShown = {
    "  WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!",
    "  ERROR: [generic] ?]0;owned?Unable to download webpage: ?[2JHTTP Error 404: Not Found ?6n?",
    "  The downloader exited with status 1.",
};
const std::string failedStatus = R"({"state":"error","message":"Download failed."})";

TEST_F(NmClient, AFailedJobIsFollowedByTheLinesOfItsLog) {
  const std::string noLogID = "44444444444444444444444444444444";
  plantStatus(errorID, failedStatus);
  writeText(app_ + "/" + errorID + ".log", hostileLog);
  plantStatus(noLogID, failedStatus);
  // A log that cannot be read as one (a folder in its place) shows nothing either.
  fs::create_directory(app_ + "/" + unknownID + ".log");
  plantStatus(unknownID, failedStatus);

  auto run = nm({"watch", errorID, noLogID, unknownID});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  std::vector<std::string> expected = {errorID + " error 0.0 0/0 Download failed."};
  expected.insert(expected.end(), hostileLogShown.begin(), hostileLogShown.end());
  expected.push_back(noLogID + " error 0.0 0/0 Download failed.");
  expected.push_back(unknownID + " error 0.0 0/0 Download failed.");
  EXPECT_EQ(linesOf(run.out), expected);
  EXPECT_EQ(run.err, "");
}

// tavolin-nm run with a terminal of its own by script(1), as a person at a Mac runs it: what the
// terminal received.
testing::ProcessResult onTerminal(const std::string& home, const std::string& command) {
  const std::string sized = "stty cols 200 rows 50; " + command;
  testing::ProcessOptions options;
#ifdef __APPLE__
  options.arguments = {"-q", "/dev/null", "/bin/sh", "-c", sized};
#else
  options.arguments = {"-qec", sized, "/dev/null"};
#endif
  options.environment =
      testing::environmentWith({{"HOME", home}, {"TERM", "xterm"}, {"TZ", "UTC0"}});
  std::erase_if(*options.environment,
                [](const std::string& e) { return e.starts_with("NO_COLOR="); });
  auto shown = testing::runProcess("/usr/bin/script", options);
  EXPECT_TRUE(shown.ok()) << shown.error().message();
  return shown.ok() ? shown.value() : testing::ProcessResult{};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// On a terminal the log follows the job's line once, when that line is written for the last
// time: a failed job below one still running is redrawn with it until that one ends.
TEST_F(NmClient, OnATerminalAFailedJobsLogIsWrittenOnceUnderItsLine) {
  plantStatus(runningID,
              R"({"state":"running","totalBytes":100,"downloadedBytes":40,"progress":40})");
  plantStatus(errorID, failedStatus);
  writeText(app_ + "/" + errorID + ".log", hostileLog);
  std::thread worker([&] {
    std::this_thread::sleep_for(1200ms);
    writeText(app_ + "/" + runningID + ".status.new", R"({"state":"cancelled"})");
    fs::rename(app_ + "/" + runningID + ".status.new", app_ + "/" + runningID + ".status");
  });
  auto run = onTerminal(home_.path(), "'" + testing::nmBinary + "' --host '" + testing::hostBinary +
                                          "' watch " + runningID + " " + errorID);
  worker.join();
  const std::string& out = run.out;
  EXPECT_EQ(run.exitCode, 3) << out;
  // The failed line in red, redrawn while the job above it ran; then, once, its log.
  const std::string failedLine = "\x1b[31m22222222  error  0:00  Download failed.\x1b[0m\r\n";
  EXPECT_GE(occurrences(out, failedLine), 2u) << out;
  std::string log;
  for (const auto& line : hostileLogShown) log += line + "\r\n";
  EXPECT_EQ(occurrences(out, log), 1u) << out;
  EXPECT_TRUE(has(out, "11111111  cancelled  ")) << out;
  EXPECT_EQ(out.rfind(failedLine) + failedLine.size(), out.find(log)) << out;
  // Nothing of the log reached the terminal raw.
  for (const std::string raw : {"\x1b]", "\x07", "\x1b[2JHTTP", "\xc2\x9b", "\xff"})
    EXPECT_FALSE(has(out, raw)) << out;
}

class NmDownload : public NmClient {
 protected:
  void SetUp() override {
    NmClient::SetUp();
    // ffmpeg and ffprobe only have to exist and succeed; the result of a download is decided by
    // the yt-dlp script of each test.
    makeExecutable(app_ + "/bin/ffmpeg", "#!/bin/sh\nexit 0\n");
    makeExecutable(app_ + "/bin/ffprobe", "#!/bin/sh\nexit 0\n");
  }
  // The stand-in yt-dlp runs script in the work folder the worker gives it.
  void ytDlp(const std::string& script) {
    // nm() points PATH at an empty folder, so the script sets its own to find commands such as
    // sleep.
    makeExecutable(app_ + "/bin/yt-dlp", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + script);
  }
  testing::ProcessResult download(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"download", "https://videos.example.com/watch/42"};
    args.insert(args.end(), more.begin(), more.end());
    auto run = nm(args, testing::hostWithFakesBinary);
    const auto lines = linesOf(run.out);
    // The first 32 characters of the first line are the job's ID, kept so that TearDown waits for
    // its worker. A run that prints nothing started no job to wait for.
    if (!lines.empty()) started_.push_back(lines.front().substr(0, 32));
    return run;
  }
};

TEST_F(NmDownload, StartsTheJobAndFollowsItToThePlacedFile) {
  // The two-second sleep keeps the job at 5 of 10 bytes long enough to be seen as "running 50.0
  // 5/10". The file written at the end has 10 bytes, which gives the final 10/10.
  ytDlp(
      "echo 'DB_PROGRESS 5 10 NA'\n"
      "sleep 2\n"
      "echo 'DB_PROGRESS 10 10 NA'\n"
      "printf 0123456789 > video.mp4\n");
  auto run = download({"--dir", dest_.path(), "--title", "My Clip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto lines = linesOf(run.out);
  // Only a minimum is checked: the started, halfway and done lines. How many running lines appear
  // depends on when the status is looked at.
  ASSERT_GE(lines.size(), 3u) << run.out;
  std::smatch first;
  // The matches point into lines.front(), so lines must outlive first; the ID and number are
  // copied out below. The number matters because it is also the end of the placed file's name.
  ASSERT_TRUE(std::regex_match(lines.front(), first,
                               std::regex("([0-9a-f]{32}) started ([0-9]{8}-[0-9]{10})")))
      << lines.front();
  const std::string id = first[1], number = first[2];
  const std::string placed = dest_ / ("My Clip_" + number + ".mp4");
  EXPECT_EQ(lines.back(), id + " done 100.0 10/10 " + placed);
  EXPECT_EQ(readText(placed), "0123456789");
  // Halfway through, the bytes the downloader reported.
  EXPECT_NE(std::find(lines.begin(), lines.end(), id + " running 50.0 5/10"), lines.end())
      << run.out;
}

TEST_F(NmDownload, AFailedOrRefusedDownloadEndsWithItsOwnStatus) {
  // What the downloader wrote to its standard error comes back under the failed job, through the
  // worker's failure log, with the escape sequences of a page's text made harmless.
  ytDlp(
      "echo 'WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!' >&2\n"
      "printf 'ERROR: [generic] \\033]0;owned\\007Unable to download webpage: HTTP Error 404: Not "
      "Found\\n' >&2\n"
      "exit 1\n");
  auto failed = download({"--dir", dest_.path()});
  EXPECT_EQ(failed.exitCode, 3) << failed.err;
  const auto lines = linesOf(failed.out);
  ASSERT_GE(lines.size(), 4u) << failed.out;
  const std::string id = lines.front().substr(0, 32);
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 4, lines.end()),
      (std::vector<std::string>{
          id + " error 0.0 0/0 Download failed.",
          "  WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!",
          "  ERROR: [generic] ?]0;owned?Unable to download webpage: HTTP Error 404: Not Found",
          "  The downloader exited with status 1.",
      }))
      << failed.out;
  EXPECT_EQ(failed.err, "");

  auto refused =
      nm({"download", "https://www.youtube.com/watch?v=1"}, testing::hostWithFakesBinary);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "tavolin-nm: the host refused the download: YouTube downloads are unavailable.\n");

  // A relative --dir is taken from the working folder, which the host never sees.
  auto relative = nm({"download", "https://videos.example.com/1", "--dir", "no/such/folder"},
                     testing::hostWithFakesBinary);
  EXPECT_EQ(relative.exitCode, 1);
  EXPECT_TRUE(has(relative.err, "The download folder does not exist or is inaccessible."))
      << relative.err;
}

std::string randomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, and their irregular content makes a lost,
  // repeated or swapped chunk show when files are compared, which a constant fill would hide.
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST_F(NmClient, SaveTelegramStreamsTheVideoAndFollowsTheJob) {
  // Two full chunks and a short one.
  const std::string video = randomBytes(2 * 524288 + 1000);
  // The capital extension is deliberate input: the placed file is expected to end in .mp4.
  const std::string file = home_ / "Holiday Clip.MP4";
  writeText(file, video);
  timeval times[2] = {{1714566896, 0}, {1714566896, 0}};  // 2024-05-01 12:34:56 UTC
  // The file's modification time supplies the suffix of the placed name: 12:34:56 on 1 May 2024
  // becomes 20240501-1234, the seconds dropped. Without this call the name would change with the
  // time of the run.
  ASSERT_EQ(::utimes(file.c_str(), times), 0);

  auto run = nm({"save-telegram", file, "--chat", "Some Chat_42", "--dir", dest_.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const std::string id = lines[0].substr(0, 32);
  const std::string placed = dest_ / "Telegram/Some Chat_42/Holiday Clip_20240501-1234.mp4";
  // The received line must count all 1049576 bytes (2 * 524288 + 1000), so leaving out the short
  // last chunk would show here.
  EXPECT_EQ(lines[0], id + " received " + std::to_string(video.size()));
  EXPECT_EQ(lines[1], id + " done 100.0 " + std::to_string(video.size()) + "/" +
                          std::to_string(video.size()) + " " + placed);
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data, as
  // EXPECT_EQ would.
  EXPECT_TRUE(readText(placed) == video);
  // The chat's folder holds the video alone: no partial file left.
  EXPECT_EQ(testing::folderEntries(dest_ / "Telegram/Some Chat_42"),
            std::vector<std::string>{"Holiday Clip_20240501-1234.mp4"});

  // The same name again: the host places it beside the first under a new job.
  auto again = nm({"save-telegram", file, "--chat", "Some Chat_42", "--dir", dest_.path()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(has(again.out, "Holiday Clip_20240501-1234 (2).mp4")) << again.out;
}

TEST_F(NmClient, SaveTelegramReportsARefusalOrAHostThatDiesMidway) {
  const std::string file = home_ / "clip.mp4";
  // 600000 bytes are more than one chunk of 524288, so a host that leaves after its ready message
  // does so with most of the exchange still ahead.
  writeText(file, randomBytes(600000));

  auto refused = nm({"save-telegram", file, "--chat", "C_1", "--dir", dest_ / "gone"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "tavolin-nm: the host refused the video: The download folder does not exist or is "
            "inaccessible.\n");

  // Ready, then gone before the first chunk is answered.
  auto died = nm(
      {"save-telegram", file, "--chat", "C_1", "--dir", dest_.path()},
      R"(/bin/sh -c 'printf "\016\000\000\000{\"ready\":true}"; echo "out of disk" >&2; exit 9')");
  // The script's reply is a complete frame: octal 016 is 14, the length of {"ready":true}. The
  // failure therefore falls after the host agreed to receive, and its exit status and last words
  // must still be reported.
  EXPECT_EQ(died.exitCode, 2);
  EXPECT_TRUE(has(died.err, "the host: exit status 9")) << died.err;
  EXPECT_TRUE(has(died.err, "standard error:\n    out of disk")) << died.err;
}

// On a terminal: bars and colours, lines redrawn in place. script(1) gives tavolin-nm a terminal
// of its own.
TEST_F(NmClient, OnATerminalJobsShowAsBarsInColour) {
  const std::string file = home_ / "clip.mp4";
  writeText(file, randomBytes(700000));
  auto shown = onTerminal(home_.path(), "'" + testing::nmBinary + "' --host '" +
                                            testing::hostBinary + "' save-telegram '" + file +
                                            "' --chat C_1 --dir '" + dest_.path() + "'");
  const std::string& out = shown.out;
  EXPECT_EQ(shown.exitCode, 0) << out;
  EXPECT_TRUE(has(out, "sending  [")) << out;
  EXPECT_TRUE(has(out, "100.0%  683.6 KiB / 683.6 KiB")) << out;
  EXPECT_TRUE(has(out, "\x1b[2K")) << out;   // redrawn in place
  EXPECT_TRUE(has(out, "\x1b[32m")) << out;  // the finished job in green
  EXPECT_TRUE(has(out, "  done  683.6 KiB  0:00  " + dest_.path() + "/Telegram/C_1/clip_")) << out;
}

}  // namespace
}  // namespace tavolin
