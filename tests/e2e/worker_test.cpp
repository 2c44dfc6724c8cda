// The download worker through the built executable, started as the host starts it ("worker" and a
// job ID, the request on standard input, a "running" status file already there), with stand-ins
// for yt-dlp and ffmpeg in the tool folder. The machine's own tools are never found: the search
// path and the root of the fixed folders are empty folders.
//
// The stand-in yt-dlp records how it was run (arguments, working folder and its mode, the
// descriptors its children inherit, a copy of the cookie file, its process ID) and then runs the
// test's "script" in its own shell, in the working folder the worker gave it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "e2e/support/nm_run.h"
#include "jobs/download_status.h"
#include "platform/file_lock.h"
#include "platform/file_time.h"
#include "support/descriptors.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/other_volume.h"
#include "support/process.h"
#include "support/processes.h"
#include "support/syscall_tamper.h"
#include "support/temp_dir.h"
#include "wire/message.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::folderEntries;
using testing::readText;
using testing::writeText;

constexpr char jobID[] = "0123456789abcdef0123456789abcdef";
constexpr char jobNumber[] = "20261216-0123456789";
const std::string page = "https://videos.example.com/watch/42";

constexpr char startedStatus[] = R"({"state":"running","filesExist":false})";
constexpr char failedStatus[] =
    R"({"state":"error","message":"Download failed.","filesExist":false})";
constexpr char cancelledStatus[] =
    R"({"state":"cancelled","message":"Download canceled.","filesExist":false})";

using Environment = std::vector<std::pair<std::string, std::string>>;

// Descriptors this test process was handed are no business of the worker's: made close-on-exec
// here, only what the worker opens itself could reach the downloader.
void keepInheritedDescriptorsFromChildren() {
  for (const int fd : testing::openDescriptors())
    if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

using testing::processEnded;

bool eventually(const std::function<bool()>& condition, Clock::duration limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    keepInheritedDescriptorsFromChildren();
    fs::create_directories(toolFolder());
    writeText(ytDlp(),
              "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "d='" +
                  record_.path() +
                  "'\n"
                  // A child sees what the stand-in itself was handed; it opens the record file
                  // only once it has looked.
                  "'" TAVOLIN_TEST_HELPER
                  "' describe-fds \"$d/fds\"\n"
                  "echo $$ > \"$d/pid\"\n"
                  "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                  "pwd -P > \"$d/cwd\"\n"
                  "ls -ld . | cut -c 1-10 > \"$d/mode\"\n"
                  "previous=\n"
                  "for a in \"$@\"; do\n"
                  "  if [ \"$previous\" = --cookies ]; then cat \"$a\" > \"$d/cookies\"; fi\n"
                  "  previous=$a\n"
                  "done\n"
                  "if [ -f \"$d/script\" ]; then . \"$d/script\"; fi\n"
                  "exit 0\n");
    ::chmod(ytDlp().c_str(), 0755);
    writeText(toolFolder() + "/ffmpeg", "#!/bin/sh\nexit 0\n");
    ::chmod((toolFolder() + "/ffmpeg").c_str(), 0755);
    writeText(statusPath(), startedStatus);
  }

  void TearDown() override {
    // Whatever a failed test left running.
    for (const char* name : {"pid", "child", "escaped"}) {
      const int pid = std::atoi(readText(record_ / name).c_str());
      if (pid > 0 && !processEnded(pid)) ::kill(pid, SIGKILL);
    }
  }

  std::string toolFolder() const { return app_ + "/bin"; }
  std::string ytDlp() const { return toolFolder() + "/yt-dlp"; }
  std::string statusPath() const { return app_ + "/" + jobID + ".status"; }
  std::string cancelMarker() const { return app_ + "/" + jobID + ".cancel"; }
  std::string status() const { return readText(statusPath()); }
  std::string recorded(const std::string& name) const { return readText(record_ / name); }
  bool ran() const { return fs::exists(record_ / "args"); }
  pid_t recordedPid(const std::string& name) const {
    return static_cast<pid_t>(std::atoi(recorded(name).c_str()));
  }

  // The shell text the stand-in yt-dlp runs in its working folder.
  void script(const std::string& text) { writeText(record_ / "script", text); }
  // Script text that starts PROGRAM in the background in a process group of its own (recorded
  // as "escaped"), holding the stand-in's standard output, and goes on once it has moved there.
  static std::string escapingChild(const std::string& program) {
    return "'" TAVOLIN_TEST_HELPER "' new-session \"$d/escaped-ready\" " + program +
           " &\n"
           "echo $! > \"$d/escaped\"\n"
           "while [ ! -e \"$d/escaped-ready\" ]; do sleep 0.01; done\n";
  }
  // For the next run in the same test: the records of the last one gone, a fresh status file.
  void nextRun() {
    TearDown();
    for (const char* name : {"pid", "child", "escaped", "escaped-ready", "started", "args"})
      fs::remove(record_ / name);
    writeText(statusPath(), startedStatus);
  }
  // Waits a generous while for the worker to end; false when it has not.
  static bool ends(const testing::ChildProcess& worker) {
    return eventually([&] { return processEnded(worker.pid()); }, 5s);
  }
  // A process that left the downloader's group is no business of the worker's: still there, it
  // is ended here.
  void expectEscapedChildLeftAlone() {
    const pid_t escaped = recordedPid("escaped");
    ASSERT_GT(escaped, 0);
    EXPECT_FALSE(processEnded(escaped));
    ::kill(escaped, SIGKILL);
  }

  message request() const {
    message m;
    m.Action = "download";
    m.Directory = destination_.path();
    m.URL = page;
    m.Title = "  ..My/Clip: part 1..  ";
    m.Filename = jobNumber;
    m.UserAgent = "Mozilla/5.0 test";
    m.EdgeSiteCookies =
        std::vector<siteCookie>{{".example.com", "/", "sid", "v1", false, true, 1999999999.9}};
    return m;
  }
  static std::string text(const message& m) {
    auto encoded = encodeJson(toJson(m));
    EXPECT_TRUE(encoded.ok());
    return encoded.value();
  }

  testing::ProcessOptions options(const Environment& extra, const std::string& id = jobID) const {
    testing::ProcessOptions o;
    o.arguments = {"worker", id};
    o.environment = testing::environmentWith({{"HOME", home_.path()},
                                              {"PATH", emptyFolder_.path()},
                                              {"TAVOLIN_TEST_PROGRAM_ROOT", emptyFolder_.path()},
                                              {"TAVOLIN_TEST_TIME_LIMIT_MS", ""}});
    for (const auto& variable : extra) {
      std::erase_if(*o.environment, [&](const std::string& entry) {
        return entry.starts_with(variable.first + "=");
      });
      o.environment->push_back(variable.first + "=" + variable.second);
    }
    return o;
  }

  // Runs the worker to its end with input on its standard input; the exit status.
  int runWorker(const std::string& input, const Environment& extra = {},
                const std::string& binary = testing::hostWithFakesBinary) {
    auto run = testing::runProcess(binary, options(extra), input);
    EXPECT_TRUE(run.ok());
    EXPECT_TRUE(run.value().exited());
    EXPECT_EQ(run.value().out + run.value().err, "");  // the worker prints nothing
    return run.value().exitCode;
  }
  // Runs the worker to its end under a launcher; what came of it.
  testing::ProcessResult runWorkerUnder(const std::vector<std::string>& launcher) {
    testing::ProcessOptions o = options({});
    std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
    arguments.push_back(testing::hostWithFakesBinary);
    arguments.insert(arguments.end(), o.arguments.begin(), o.arguments.end());
    o.arguments = arguments;
    auto run = testing::runProcess(launcher.front(), o, text(request()));
    EXPECT_TRUE(run.ok());
    return run.ok() ? run.value() : testing::ProcessResult{};
  }
  int runWorker(const message& m, const Environment& extra = {}) {
    return runWorker(text(m), extra);
  }
  // Starts the worker (of the job id) and hands it the request, for tests that watch it run.
  testing::ChildProcess startWorker(const Environment& extra = {}, const std::string& id = jobID) {
    auto child = testing::ChildProcess::start(testing::hostWithFakesBinary, options(extra, id));
    EXPECT_TRUE(child.ok());
    EXPECT_FALSE(child.value().send(text(request())));
    return std::move(child.value());
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    std::string current;
    for (char c : recorded("args")) {
      if (c != '\0') {
        current += c;
        continue;
      }
      args.push_back(current);
      current.clear();
    }
    return args;
  }

  // The descriptors the stand-in passes on to its children, each with what it refers to, but
  // for the shell's hold on its script, should the shell let it be inherited.
  std::map<int, std::string> descriptors() const {
    struct stat script {};
    ::stat(ytDlp().c_str(), &script);
    const std::string scriptFile =
        std::to_string(script.st_dev) + ":" + std::to_string(script.st_ino);
    std::map<int, std::string> fds;
    std::istringstream lines(recorded("fds"));
    for (int fd; lines >> fd;) {
      std::string what;
      lines >> what;
      if (what != scriptFile) fds[fd] = what;
    }
    return fds;
  }

  // Nothing of the job is left but its status file, its lock file and, when it failed, its
  // failure log: no cookie file, no cancel marker, no work folder in the destination (which holds
  // exactly the names given).
  void expectCleanedUp(const std::vector<std::string>& destinationEntries = {}) {
    EXPECT_EQ(folderEntries(destination_.path()), destinationEntries);
    std::vector<std::string> jobFiles;
    for (const auto& name : folderEntries(app_))
      if (name != "bin") jobFiles.push_back(name);
    std::vector<std::string> expected = {std::string(jobID) + ".lock",
                                         std::string(jobID) + ".status"};
    if (status().starts_with(R"({"state":"error")"))
      expected.insert(expected.begin() + 1, std::string(jobID) + ".log");
    EXPECT_EQ(jobFiles, expected);
  }
  std::string failureLog() const { return readText(app_ + "/" + jobID + ".log"); }
  // The log's last line, the worker's own reason.
  std::string failureReason() const {
    std::string log = failureLog();
    if (!log.empty()) log.pop_back();
    return log.substr(log.rfind('\n') + 1);
  }

  testing::TempDir home_, destination_, record_, emptyFolder_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  const std::string placedName = std::string("My_Clip_ part 1_") + jobNumber;
};

std::vector<std::string> withoutReencoding() {
  return {"--format", "bestvideo/best"};
}
std::vector<std::string> withReencoding() {
  return {"--merge-output-format",
          "mp4/webm/mkv",
          "--recode-video",
          "mp4",
          "--postprocessor-args",
          "VideoConvertor+ffmpeg_o:-c:v h264_videotoolbox -allow_sw 1 -c:a aac"};
}

TEST_F(Worker, PlacesTheVideoUnderItsTitleAndTheJobNumber) {
  script(
      "echo '[download] Destination: video.mp4'\n"
      "echo 'DB_PROGRESS 10 10 NA'\n"
      "printf 0123456789 > video.mp4\n");
  EXPECT_EQ(runWorker(request()), 0);

  const std::string placed = destination_ / (placedName + ".mp4");
  EXPECT_EQ(status(), R"({"state":"done","files":[")" + placed +
                          R"("],"filesExist":false,"totalBytes":10,"progress":100})");
  EXPECT_EQ(readText(placed), "0123456789");
  expectCleanedUp({placedName + ".mp4"});

  // How the downloader was run.
  const std::vector<std::string> front = {
      "--ignore-config", "--no-playlist",    "--socket-timeout", "20", "--referer", page,
      "--user-agent",    "Mozilla/5.0 test", "--cookies"};
  const std::vector<std::string> middle = {
      "--ffmpeg-location",
      toolFolder(),
      "--newline",
      "--progress",
      "--progress-template",
      "download:DB_PROGRESS %(progress.downloaded_bytes)d %(progress.total_bytes)d "
      "%(progress.total_bytes_estimate)d %(progress.fragment_index)d "
      "%(progress.fragment_count)d %(progress.filename)s",
      "--output",
      "video.%(ext)s"};
  std::vector<std::string> expected = front;
  expected.push_back(arguments().size() > front.size() ? arguments()[front.size()] : "");
  expected.insert(expected.end(), middle.begin(), middle.end());
  for (const auto& argument : withReencoding()) expected.push_back(argument);
  expected.push_back("--");
  expected.push_back(page);
  EXPECT_EQ(arguments(), expected);
  EXPECT_EQ(fs::path(expected[front.size()]).parent_path(), fs::path(app_));
  EXPECT_TRUE(recorded("cookies").starts_with("# Netscape HTTP Cookie File\n"))
      << recorded("cookies");
  EXPECT_NE(recorded("cookies").find("\tsid\tv1\n"), std::string::npos) << recorded("cookies");

  // A hidden work folder of the job inside the destination, for the owner only.
  const fs::path workFolder = recorded("cwd").substr(0, recorded("cwd").size() - 1);
  EXPECT_EQ(workFolder.parent_path(), fs::canonical(destination_.path()));
  EXPECT_TRUE(workFolder.filename().string().starts_with(std::string(".tavolin-") + jobID + "-"))
      << workFolder;
  EXPECT_EQ(recorded("mode"), "drwx------\n");

  // Nothing of the worker's own reaches the downloader: standard input on the null device,
  // standard output and standard error pipes, no other descriptor.
  const auto fds = descriptors();
  ASSERT_EQ(fds.size(), 3u) << recorded("fds");
  EXPECT_EQ(fds.at(0), "/dev/null");
  EXPECT_EQ(fds.at(1), "pipe");
  EXPECT_EQ(fds.at(2), "pipe");
}

TEST_F(Worker, TheKindChoosesBetweenTheFormatAndTheReencoding) {
  script("printf v > video.webm\n");
  struct Case {
    std::string kind;
    std::vector<std::string> tail;
  } cases[] = {
      {"video-only", withoutReencoding()}, {"Video-only", withReencoding()},
      {"video-only ", withReencoding()},   {"", withReencoding()},
      {"video", withReencoding()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Kind " + c.kind);
    message m = request();
    m.Kind = c.kind;
    m.EdgeSiteCookies.reset();
    m.UserAgent.clear();
    m.Referer = "https://videos.example.com/list";
    m.URL = "https://videos.example.com/-x";  // after "--": never an option
    fs::remove_all(destination_.path());
    fs::create_directory(destination_.path());
    EXPECT_EQ(runWorker(m), 0);
    const auto args = arguments();
    ASSERT_GE(args.size(), 14u + c.tail.size());
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"--ignore-config", "--no-playlist", "--socket-timeout",
                                        "20", "--referer", m.Referer}));
    EXPECT_EQ(args[6], "--ffmpeg-location");
    EXPECT_EQ(args[13], "video.%(ext)s");
    std::vector<std::string> tail = c.tail;
    tail.push_back("--");
    tail.push_back(m.URL);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 14, args.end()), tail);
    EXPECT_EQ(folderEntries(destination_.path()), std::vector<std::string>{placedName + ".webm"});
  }
}

TEST_F(Worker, EveryFailureEndsInItsStatusWithEverythingRemoved) {
  const std::string refused = R"({"state":"error","message":"Only HTTP and HTTPS video URLs are )"
                              R"(supported.","filesExist":false})";
  const std::string cannotWrite = R"({"state":"error","message":"tavolin Video Downloader )"
                                  R"(cannot write to the selected folder.","filesExist":false})";
  const std::string workFolder =
      "The work folder could not be made in the selected folder: mkdtemp ";
  struct Case {
    std::string name;
    std::function<void(message&)> prepare;
    std::string script;
    std::string status;
    bool downloaderRan;
    // What the failure log's last line, the worker's reason, holds: what failed, in the system's
    // own words where the system said why.
    std::vector<std::string> reason;
  } cases[] = {
      {"page URL refused",
       [](message& m) { m.URL = "ftp://videos.example.com/v.mp4"; },
       "",
       refused,
       false,
       {"Only HTTP and HTTPS video URLs are supported."}},
      {"destination missing",
       [&](message& m) { m.Directory = destination_ / "missing"; },
       "",
       cannotWrite,
       false,
       {workFolder, "/missing/.tavolin-", ": No such file or directory"}},
      {"destination a file",
       [&](message& m) {
         m.Directory = record_ / "a-file";
         writeText(m.Directory, "");
       },
       "",
       cannotWrite,
       false,
       {workFolder, ": Not a directory"}},
      {"yt-dlp missing",
       [&](message&) { fs::remove(ytDlp()); },
       "",
       failedStatus,
       false,
       {"tavolin Video Downloader could not find yt-dlp."}},
      {"ffmpeg missing",
       [&](message&) { fs::remove(toolFolder() + "/ffmpeg"); },
       "",
       failedStatus,
       false,
       {"tavolin Video Downloader could not find ffmpeg."}},
      {"yt-dlp cannot start",
       [&](message&) {
         writeText(ytDlp(), "#!/nonexistent/interpreter\n");
         ::chmod(ytDlp().c_str(), 0755);
       },
       "",
       failedStatus,
       false,
       {"The downloader could not be started: ", "No such file or directory"}},
      {"exits with a failure",
       nullptr,
       "printf v > video.mp4\nexit 1\n",
       failedStatus,
       true,
       {"The downloader exited with status 1."}},
      {"ended by a signal",
       nullptr,
       "printf v > video.mp4\nkill -KILL $$\n",
       failedStatus,
       true,
       {"The downloader was ended by signal 9."}},
      {"work folder gone",
       nullptr,
       "printf v > video.mp4\nw=$(pwd -P)\ncd /\nrm -rf \"$w\"\n",
       failedStatus,
       true,
       {"opendir ", ": No such file or directory"}},
      {"no video produced",
       nullptr,
       ": > video.mp4\nprintf p > video.mp4.part\nprintf p > clip.mp4\nmkdir video.mkv\n"
       "ln -s video.mp4.part video.webm\n",
       failedStatus,
       true,
       {"No video file was produced."}},
      {"video cannot be placed",
       [](message& m) { m.Filename = std::string(300, 'n'); },
       "printf v > video.mp4\n",
       failedStatus,
       true,
       {"The video could not be placed as ",
        "nnn.mp4: Could not write the video to the selected "
        "folder. (rename ",
        ": File name too long)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    for (const auto& folder : {record_.path(), destination_.path()}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
    fs::remove_all(app_);
    SetUp();
    // A marker left over is removed on every way out. (Once the downloader has run, a marker
    // would make the job "cancelled".)
    if (!c.downloaderRan) writeText(cancelMarker(), "");
    message m = request();
    if (c.prepare) c.prepare(m);
    script(c.script);
    EXPECT_EQ(runWorker(m), 1);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(ran(), c.downloaderRan);
    const std::string reason = failureReason();
    for (const auto& part : c.reason) EXPECT_NE(reason.find(part), std::string::npos) << reason;
    expectCleanedUp();
  }
}

// The downloader's own words on its standard error are kept for a failed job: the last of them,
// then the worker's reason. The error output is read as it comes, however much there is, so a
// downloader that writes megabytes of it never waits for the worker.
TEST_F(Worker, AFailedJobsLogKeepsTheEndOfTheDownloadersErrorOutput) {
  script(
      "i=0\n"
      "while [ $i -lt 4000 ]; do\n"
      "  echo \"[debug] line $i of many: 0123456789012345678901234567890123456789012345678901234\" "
      ">&2\n"
      "  i=$((i + 1))\n"
      "done\n"
      "echo 'DB_PROGRESS 10 100 NA'\n"
      "echo 'WARNING: this yt-dlp is older than 90 days' >&2\n"
      "printf 'ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\\r\\n' >&2\n"
      "exit 1\n");
  EXPECT_EQ(runWorker(request()), 1);
  EXPECT_EQ(status(), failedStatus);
  const std::string log = failureLog();
  EXPECT_LE(log.size(), 16u * 1024 + 100);
  EXPECT_GT(log.size(), 15u * 1024);
  EXPECT_TRUE(log.starts_with("[debug] line ")) << "a whole line first: " << log.substr(0, 80);
  EXPECT_TRUE(log.ends_with(
      "[debug] line 3999 of many: 0123456789012345678901234567890123456789012345678901234\n"
      "WARNING: this yt-dlp is older than 90 days\n"
      "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
      "The downloader exited with status 1.\n"))
      << log.substr(log.size() - 300);
  EXPECT_EQ(testing::statusOf(app_ + "/" + jobID + ".log").st_mode & 0777, 0600u);
  expectCleanedUp();

  // A job that ends otherwise has no log, nor keeps one an earlier worker of it wrote.
  for (const char* end : {"printf v > video.mp4\n", "touch \"$d/../cancel-now\"\nsleep 1\n"}) {
    SCOPED_TRACE(end);
    nextRun();
    writeText(app_ + "/" + jobID + ".log", "an earlier run\n");
    for (const auto& name : folderEntries(destination_.path())) fs::remove_all(destination_ / name);
    script(std::string("echo 'WARNING: noise' >&2\n") + end);
    if (std::string(end).find("cancel") != std::string::npos) writeText(cancelMarker(), "");
    runWorker(request());
    EXPECT_FALSE(status().starts_with(R"({"state":"error")")) << status();
    EXPECT_FALSE(fs::exists(app_ + "/" + jobID + ".log"));
  }
}

// The request's cookie values never reach a file of the application folder, whatever the
// downloader prints: each occurrence in its error output is hidden in the log.
TEST_F(Worker, NoCookieValueOfTheRequestIsKept) {
  script(
      "grep -v '^#' \"$d/cookies\" | cut -f 7 | while read -r v; do\n"
      "  echo \"ERROR: sent Cookie: $v; again=$v$v\" >&2\n"
      "done\n"
      "exit 1\n");
  message m = request();
  m.EdgeSiteCookies = std::vector<siteCookie>{
      {".example.com", "/", "sid", "s3cr3t-session-value", false, true, 1999999999.9},
      {"videos.example.com", "/", "pref", "dark", true, false, 0}};
  EXPECT_EQ(runWorker(m), 1);
  const std::string log = failureLog();
  EXPECT_NE(log.find("ERROR: sent Cookie: [cookie value]; again=[cookie value]\n"),
            std::string::npos)
      << log;
  for (const auto& name : folderEntries(app_)) {
    if (name == "bin") continue;
    const std::string content = readText(app_ + "/" + name);
    EXPECT_EQ(content.find("s3cr3t-session-value"), std::string::npos) << name;
    EXPECT_EQ(content.find("dark"), std::string::npos) << name;
  }
  expectCleanedUp();
}

// A folder the system refuses (macOS's privacy controls answer EPERM): the reason says what
// failed in the system's own words.
TEST_F(Worker, AFolderTheSystemRefusesIsNamedWithTheSystemsWords) {
  const auto launcher = testing::tamperingLauncher({"mkdir,mkdirat:error=EPERM"});
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  const auto run = runWorkerUnder(launcher);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(status(), R"({"state":"error","message":"tavolin Video Downloader cannot write to )"
                      R"(the selected folder.","filesExist":false})");
  // The folder's path, and the name that mkdtemp tried last.
  const std::string reason = failureReason();
  EXPECT_TRUE(
      reason.starts_with("The work folder could not be made in the selected folder: mkdtemp " +
                         fs::canonical(destination_.path()).string() + "/.tavolin-" + jobID + "-"))
      << reason;
  EXPECT_TRUE(reason.ends_with(": Operation not permitted")) << reason;
  EXPECT_FALSE(ran());
  expectCleanedUp();
}

TEST_F(Worker, AnUnreadableRequestStartsNothing) {
  std::string huge = text(request());
  huge.insert(huge.find(R"("Title":")") + 9, std::string(33 * 1024 * 1024, 'a'));  // over the limit
  const std::string whole = text(request());
  for (const std::string& input :
       {std::string(), std::string(" \n "), whole.substr(0, whole.size() - 1),
        std::string("not json"), std::string(R"({"URL":7})"), huge}) {
    SCOPED_TRACE(input.substr(0, 30));
    writeText(cancelMarker(), "");
    writeText(statusPath(), startedStatus);
    EXPECT_EQ(runWorker(input), 1);
    EXPECT_EQ(status(), failedStatus);
    EXPECT_FALSE(ran());
    expectCleanedUp();
  }

  // What follows the request is no concern of the worker's.
  script("printf v > video.mp4\n");
  EXPECT_EQ(runWorker(whole + "]] trailing" + std::string(3 * 1024 * 1024, ' ')), 0);
  EXPECT_TRUE(status().starts_with(R"({"state":"done")")) << status();
}

TEST_F(Worker, ProgressReachesTheStatusFileWhichIsNeverSeenIncomplete) {
  // The stand-in prints each progress line once the test has seen the one before.
  script(
      "step() { while [ ! -e \"$d/go$1\" ]; do sleep 0.02; done; }\n"
      "step 0\n"
      "echo 'DB_PROGRESS 500 NA 1000'\n"
      "step 1\n"
      "echo '[download] DB_PROGRESS 9 9 NA'\n"
      "echo 'DB_PROGRESS 500 NA NA'\n"
      "step 2\n"
      // A burst in one write, then a pause: the status shows where the burst ended.
      "printf 'DB_PROGRESS 600 1000 NA\\nDB_PROGRESS 700 1000 NA\\nDB_PROGRESS 900 1000 NA\\n'\n"
      "step 3\n"
      "echo 'DB_PROGRESS 1500 1000 NA'\n"
      "step 4\n"
      "printf 0123456789 > video.mp4\n");
  // An old modification time shows the first rewrite.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, statusPath().c_str(), old, 0), 0);

  // A reader beside the worker, all the time: every read finds one whole record.
  std::atomic<bool> done{false};
  std::string bad;
  int reads = 0;
  std::thread reader([&] {
    while (!done) {
      const std::string seen = status();
      downloadStatus decoded;
      if (seen.empty() || decodeJson(seen, decoded) ||
          (decoded.State != "running" && decoded.State != "done")) {
        if (bad.empty()) bad = seen.empty() ? "(nothing)" : seen;
      }
      ++reads;
    }
  });

  const auto start = Clock::now();
  auto worker = startWorker();
  const auto modified = [&] {
    struct stat st {};
    return ::stat(statusPath().c_str(), &st) == 0 && st.st_mtime != old[1].tv_sec;
  };
  // The first rewrite comes 500 ms after the downloader started, with no counts yet.
  EXPECT_TRUE(eventually(modified));
  EXPECT_GE(Clock::now() - start, 500ms);
  EXPECT_EQ(status(), startedStatus);

  const std::string expected[] = {
      R"({"state":"running","filesExist":false,"totalBytes":1000,"downloadedBytes":500,)"
      R"("progress":50})",
      // No total: the counts are stored, the progress stays.
      R"({"state":"running","filesExist":false,"downloadedBytes":500,"progress":50})",
      R"({"state":"running","filesExist":false,"totalBytes":1000,"downloadedBytes":900,)"
      R"("progress":90})",
      // Every byte there, but the job is not done: 100 is for a finished job alone.
      R"({"state":"running","filesExist":false,"totalBytes":1500,"downloadedBytes":1500,)"
      R"("progress":99})",
  };
  for (int step = 0; step < 4; ++step) {
    writeText(record_ / ("go" + std::to_string(step)), "");
    EXPECT_TRUE(eventually([&] { return status() == expected[step]; })) << status();
  }
  writeText(record_ / "go4", "");
  const auto result = worker.finish();
  done = true;
  reader.join();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(status().starts_with(R"({"state":"done")")) << status();
  EXPECT_EQ(bad, "");
  EXPECT_GT(reads, 100);
}

TEST_F(Worker, CancellingStopsTheDownloaderAndEverythingItStarted) {
  script(
      "sleep 60 &\n"
      "echo $! > \"$d/child\"\n"
      "echo 'DB_PROGRESS 1 2 NA'\n"
      "printf v > video.mp4\n"
      ": > \"$d/started\"\n"
      "sleep 60\n");
  auto worker = startWorker();
  ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "started"); }));
  const pid_t downloader = recordedPid("pid"), child = recordedPid("child");
  ASSERT_FALSE(processEnded(downloader));
  ASSERT_FALSE(processEnded(child));

  const auto asked = Clock::now();
  writeText(cancelMarker(), "");
  const auto result = worker.finish();
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(eventually([&] { return processEnded(downloader) && processEnded(child); }, 1s));
  EXPECT_EQ(status(), cancelledStatus);
  expectCleanedUp();
}

TEST_F(Worker, AMarkerThatAppearsAsTheDownloaderEndsStillCancels) {
  // After the last tick, before the test that follows the downloader's exit.
  script("printf v > video.mp4\n: > \"" + cancelMarker() + "\"\n");
  EXPECT_EQ(runWorker(request()), 0);
  EXPECT_EQ(status(), cancelledStatus);
  expectCleanedUp();
}

// Whatever the downloader does with its output, the cancel marker ends the job: the downloader
// and its process group are stopped, and a process that left the group is left alone.
TEST_F(Worker, CancellingEndsTheJobWhateverTheDownloaderDoesWithItsOutput) {
  const std::string shapes[] = {
      // Closes its output and goes on.
      "printf v > video.mp4\nexec > /dev/null\nsleep 60 &\necho $! > \"$d/child\"\n"
      ": > \"$d/started\"\nsleep 60\n",
      // A child of it leaves the process group and holds the output open.
      escapingChild("/bin/sleep 60") +
          "sleep 60 &\necho $! > \"$d/child\"\nprintf v > video.mp4\n: > \"$d/started\"\n"
          "sleep 60\n",
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape);
    nextRun();
    script(shape);
    auto worker = startWorker();
    ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "started"); }));
    const pid_t downloader = recordedPid("pid"), child = recordedPid("child");

    writeText(cancelMarker(), "");
    EXPECT_TRUE(eventually([&] { return status() == cancelledStatus; }, 5s)) << status();
    ASSERT_TRUE(ends(worker));
    EXPECT_EQ(worker.finish().exitCode, 0);
    EXPECT_TRUE(processEnded(downloader));
    EXPECT_TRUE(eventually([&] { return processEnded(child); }, 1s));
    if (fs::exists(record_ / "escaped")) expectEscapedChildLeftAlone();
    EXPECT_EQ(status(), cancelledStatus);
    expectCleanedUp();
  }
}

// A downloader that has finished is not kept waiting for a child that left its process group
// with the output: the file is placed.
TEST_F(Worker, AFinishedDownloadIsPlacedWhileAnEscapedChildHoldsTheOutput) {
  script(escapingChild("/bin/sleep 60") +
         "echo 'DB_PROGRESS 10 10 NA'\nprintf 0123456789 > video.mp4\n");
  auto worker = startWorker();
  ASSERT_TRUE(ends(worker));
  EXPECT_EQ(worker.finish().exitCode, 0);
  const std::string placed = destination_ / (placedName + ".mp4");
  EXPECT_EQ(status(), R"({"state":"done","files":[")" + placed +
                          R"("],"filesExist":false,"totalBytes":10,"progress":100})");
  EXPECT_EQ(readText(placed), "0123456789");
  expectEscapedChildLeftAlone();
  expectCleanedUp({placedName + ".mp4"});
}

// The status file is replaced twice a second while the downloader runs, printing or with its
// output closed, so that a job never looks like a dead worker's.
TEST_F(Worker, TheStatusIsRewrittenTwiceASecondWhileTheDownloaderRuns) {
  const std::string shapes[] = {
      ": > \"$d/started\"\ni=0\n"
      "while :; do i=$((i + 1)); echo \"DB_PROGRESS $i 100000 NA\"; sleep 0.1; done\n",
      "exec > /dev/null\n: > \"$d/started\"\nsleep 60\n",
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape);
    nextRun();
    script(shape);
    auto worker = startWorker();
    ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "started"); }));

    // Every rewrite is a new file: a new inode or modification time. Over three seconds a
    // rewrite every 500 ms makes six or seven; a watcher held up now and then on a busy machine
    // still sees four, while a rewrite every 1.5 s could show three at most.
    int rewrites = 0;
    std::optional<std::pair<ino_t, FileTime>> last;
    const auto until = Clock::now() + 3s;
    while (Clock::now() < until) {
      struct stat st {};
      if (::stat(statusPath().c_str(), &st) == 0) {
        const std::pair seen{st.st_ino, modificationTime(st)};
        if (last && seen != *last) ++rewrites;
        last = seen;
      }
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_GE(rewrites, 4);

    writeText(cancelMarker(), "");
    ASSERT_TRUE(ends(worker));
    EXPECT_EQ(worker.finish().exitCode, 0);
    EXPECT_EQ(status(), cancelledStatus);
  }
}

// The final status is the last thing the worker does: a reader that finds it finds the cancel
// marker, the cookie file and the work folder gone.
TEST_F(Worker, TheFinalStatusIsWrittenAfterEverythingElseIsGone) {
  const std::string log = record_ / "calls";
  const auto launcher =
      testing::tracingLauncher("unlink,unlinkat,rmdir,rename,renameat,renameat2", log);
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  const std::string outcomes[] = {
      "printf v > video.mp4\n",
      "printf v > video.mp4\n: > \"" + cancelMarker() + "\"\n",
  };
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(outcome);
    writeText(statusPath(), startedStatus);
    script(outcome);
    EXPECT_EQ(runWorkerUnder(launcher).exitCode, 0);
    EXPECT_NE(status(), startedStatus);

    // The last line of the log that names what, and holds one of the calls; -1 when none does.
    std::vector<std::string> calls;
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    const auto lastCall = [&](const std::string& what, std::initializer_list<const char*> names) {
      for (auto i = static_cast<std::ptrdiff_t>(calls.size()) - 1; i >= 0; --i) {
        const std::string& line = calls[static_cast<std::size_t>(i)];
        if (line.find(what) == std::string::npos) continue;
        for (const char* name : names)
          if (line.find(std::string(name) + "(") != std::string::npos) return i;
      }
      return std::ptrdiff_t{-1};
    };
    const auto statusWritten = lastCall("\"" + statusPath() + "\"", {"rename", "renameat"});
    const auto markerRemoved = lastCall("\"" + cancelMarker() + "\"", {"unlink", "unlinkat"});
    const auto cookiesRemoved = lastCall("\"" + app_ + "/cookies-", {"unlink", "unlinkat"});
    const auto folderRemoved =
        lastCall("/.tavolin-" + std::string(jobID) + "-", {"rmdir", "unlinkat"});
    ASSERT_GE(statusWritten, 0) << readText(log);
    EXPECT_GE(markerRemoved, 0);
    EXPECT_GE(cookiesRemoved, 0);
    EXPECT_GE(folderRemoved, 0);
    EXPECT_LT(markerRemoved, statusWritten);
    EXPECT_LT(cookiesRemoved, statusWritten);
    EXPECT_LT(folderRemoved, statusWritten);
    expectCleanedUp(outcome.find(".cancel") == std::string::npos
                        ? std::vector<std::string>{placedName + ".mp4"}
                        : std::vector<std::string>{});
    for (const auto& name : folderEntries(destination_.path())) fs::remove(destination_ / name);
  }
}

TEST_F(Worker, TheTimeLimitStopsTheDownloader) {
  struct Case {
    std::string script;
    std::chrono::milliseconds limit;
  } cases[] = {
      // Still printing when the limit passes.
      {"sleep 60 &\necho $! > \"$d/child\"\nprintf v > video.mp4\nsleep 60\n", 700ms},
      // Its output closed already, yet still running.
      {"printf v > video.mp4\nexec > /dev/null\nsleep 60 &\necho $! > \"$d/child\"\nsleep 60\n",
       700ms},
      // A child that left the process group holds the output open; the limit is long enough for
      // the child to have left before it passes.
      {escapingChild("/bin/sleep 60") +
           "sleep 60 &\necho $! > \"$d/child\"\nprintf v > video.mp4\nsleep 60\n",
       2000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    nextRun();
    script(c.script);
    const auto start = Clock::now();
    auto worker = startWorker({{"TAVOLIN_TEST_TIME_LIMIT_MS", std::to_string(c.limit.count())}});
    ASSERT_TRUE(eventually([&] { return processEnded(worker.pid()); }, c.limit + 5s));
    EXPECT_GE(Clock::now() - start, c.limit);
    EXPECT_EQ(worker.finish().exitCode, 1);
    EXPECT_TRUE(eventually([&] { return processEnded(recordedPid("pid")); }, 1s));
    EXPECT_TRUE(eventually([&] { return processEnded(recordedPid("child")); }, 1s));
    if (fs::exists(record_ / "escaped")) expectEscapedChildLeftAlone();
    EXPECT_EQ(status(), failedStatus);
    EXPECT_EQ(failureReason(), "The downloader was stopped at its time limit.");
    expectCleanedUp();
  }
}

TEST_F(Worker, TheProductKeepsItsSixHours) {
  script("sleep 1\nprintf v > video.mp4\n");
  EXPECT_EQ(
      runWorker(text(request()), {{"TAVOLIN_TEST_TIME_LIMIT_MS", "200"}}, testing::hostBinary), 0);
  EXPECT_TRUE(status().starts_with(R"({"state":"done")")) << status();
}

TEST_F(Worker, ATakenNameGetsTheNextNumber) {
  script("printf new > video.mp4\n");
  writeText(destination_ / (placedName + ".mp4"), "first");
  writeText(destination_ / (placedName + " (2).mp4"), "second");
  EXPECT_EQ(runWorker(request()), 0);
  const std::string placed = destination_ / (placedName + " (3).mp4");
  EXPECT_EQ(status(), R"({"state":"done","files":[")" + placed +
                          R"("],"filesExist":false,"totalBytes":3,"progress":100})");
  EXPECT_EQ(readText(placed), "new");
  EXPECT_EQ(readText(destination_ / (placedName + ".mp4")), "first");
  EXPECT_EQ(readText(destination_ / (placedName + " (2).mp4")), "second");
  expectCleanedUp({placedName + " (2).mp4", placedName + " (3).mp4", placedName + ".mp4"});
}

// On a volume without hard links (an exFAT drive, where link fails with EPERM) the downloaded file
// itself is moved out of the work folder, never copied: by a rename that refuses to replace or,
// where the volume cannot rename that way (renameat2 refused), over an empty file that claimed
// the name first.
TEST_F(Worker, OnAVolumeWithoutHardLinksTheVideoIsMovedIntoPlace) {
  script(
      "yes 0123456789abcde | head -c 3145728 > video.mp4\n"
      "stat -c %i video.mp4 > \"$d/inode\"\n");
  std::string video;
  while (video.size() < (3u << 20)) video += "0123456789abcde\n";
  video.resize(3u << 20);
  for (const auto& c : testing::withoutHardLinksCases) {
    SCOPED_TRACE(c.tamperings.back() + (c.nameTaken ? ", name taken" : ""));
    const auto launcher = testing::tamperingLauncher(c.tamperings);
    if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
    for (const auto& name : folderEntries(destination_.path())) fs::remove(destination_ / name);
    if (c.nameTaken) writeText(destination_ / (placedName + ".mp4"), "taken");
    writeText(statusPath(), startedStatus);

    const auto moved = runWorkerUnder(launcher);
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    const std::string placed = destination_ / (placedName + (c.nameTaken ? " (2).mp4" : ".mp4"));
    EXPECT_EQ(status(), R"({"state":"done","files":[")" + placed +
                            R"("],"filesExist":false,"totalBytes":3145728,"progress":100})");
    EXPECT_TRUE(readText(placed) == video);
    EXPECT_EQ(std::to_string(testing::statusOf(placed).st_ino) + "\n", recorded("inode"))
        << "the downloaded file itself, not a copy";
    if (c.nameTaken) {
      EXPECT_EQ(readText(destination_ / (placedName + ".mp4")), "taken");
      expectCleanedUp({placedName + " (2).mp4", placedName + ".mp4"});
    } else {
      expectCleanedUp({placedName + ".mp4"});
    }
  }
}

// The downloaded file is flushed before it gets the user's name: a worker killed when it flushes
// leaves nothing but its work folder in the destination.
TEST_F(Worker, OnAVolumeWithoutHardLinksTheVideoIsFlushedBeforeItIsPlaced) {
  const auto killed = testing::tamperingLauncher({"link,linkat:error=EPERM", "fsync:signal=KILL"});
  if (killed.empty()) GTEST_SKIP() << "strace cannot trace here";
  script("yes 0123456789abcde | head -c 3145728 > video.mp4\n");
  EXPECT_EQ(runWorkerUnder(killed).signal, SIGKILL);
  EXPECT_EQ(status(), startedStatus);
  const auto left = folderEntries(destination_.path());
  ASSERT_EQ(left.size(), 1u) << "the work folder alone";
  EXPECT_TRUE(left[0].starts_with(".tavolin-")) << left[0];
  EXPECT_TRUE(fs::is_directory(destination_ / left[0]));
}

// The job's lock is the worker's for its whole life. Held a moment by another process (one that
// tries whether the job is over) it is waited for; held by a second worker of the job, this one
// gives up before it writes anything into the destination.
TEST_F(Worker, TheJobsLockKeepsASecondWorkerOut) {
  const std::string lockPath = app_ + "/" + jobID + ".lock";
  const auto holdLock = [&] {
    auto holder =
        testing::ChildProcess::start(TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", lockPath}});
    EXPECT_TRUE(holder.ok());
    EXPECT_EQ(holder.value().readLine(), "locked");
    return std::move(holder.value());
  };
  script("printf 0123456789 > video.mp4\n");
  {
    auto holder = holdLock();
    EXPECT_EQ(runWorker(request()), 1);
    EXPECT_EQ(status(), failedStatus);
    EXPECT_FALSE(ran());
    EXPECT_EQ(folderEntries(destination_.path()), std::vector<std::string>{});
    holder.finish();
  }

  writeText(statusPath(), startedStatus);
  auto holder = holdLock();
  auto worker = startWorker();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(holder.send("release\n"));
  EXPECT_EQ(holder.readLine(), "released");
  EXPECT_EQ(worker.finish().exitCode, 0);
  EXPECT_TRUE(status().starts_with(R"({"state":"done")")) << status();
  // While the worker ran, the lock was its own.
  EXPECT_EQ(holder.finish().exitCode, 0);
  expectCleanedUp({placedName + ".mp4"});
}

// The stand-in yt-dlp of a job that is killed: a partial video in its work folder, then waiting.
// The next job's records what its folder held when it started.
constexpr char deadID[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string killedOrNext =
    "if [ \"$TEST_ROLE\" = killed ]; then\n"
    "  echo $$ > \"$d/killed-pid\"\n"
    "  yes partial | head -c 100000 > video.mp4.part\n"
    "  : > \"$d/killed-started\"\n"
    "  sleep 60\n"
    "fi\n"
    "ls -a .. > \"$d/seen-at-start\"\n"
    "printf 0123456789 > video.mp4\n";

std::vector<std::string> entriesOf(const std::string& listing, const std::string& id) {
  std::vector<std::string> found;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (line.find(id) != std::string::npos) found.push_back(line);
  return found;
}

// A worker killed at any instant leaves its work folder; the next job in the same folder removes
// it before it starts its own.
TEST_F(Worker, AKilledWorkersFolderGoesWhenTheNextJobStarts) {
  script(killedOrNext);
  std::random_device seeds;
  const unsigned seed = seeds();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    nextRun();
    for (const char* name : {"killed-started", "seen-at-start"}) fs::remove(record_ / name);
    writeText(app_ + "/" + deadID + ".status", startedStatus);
    // The last round is killed for sure while its downloader runs.
    auto killed = startWorker({{"TEST_ROLE", "killed"}}, deadID);
    if (round == 3) {
      ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "killed-started"); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    }
    ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(killed.finish().signal, SIGKILL);
    const auto leftBehind = [&] {
      std::vector<std::string> left;
      for (const auto& name : folderEntries(destination_.path()))
        if (name.find(deadID) != std::string::npos) left.push_back(name);
      return left;
    };
    if (round == 3) {
      ASSERT_EQ(leftBehind().size(), 1u) << "the killed job's work folder";
    }

    // The next job starts later than the grace for a worker between its start and its lock, and
    // than the silence that a job killed before it made its lock file is judged by.
    const timespec old[2] = {{std::time(nullptr) - 601, 0}, {std::time(nullptr) - 601, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (app_ + "/" + deadID + ".status").c_str(), old, 0), 0);
    EXPECT_EQ(runWorker(request()), 0);
    EXPECT_EQ(entriesOf(recorded("seen-at-start"), deadID), std::vector<std::string>{})
        << "when the next job's downloader started";
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});
    // The downloader of the killed worker has ended with it.
    const pid_t orphan = recordedPid("killed-pid");
    if (orphan > 0) {
      EXPECT_TRUE(eventually([&] { return processEnded(orphan); }, 2s));
    }
    fs::remove(record_ / "killed-pid");
    for (const auto& name : folderEntries(destination_.path())) fs::remove_all(destination_ / name);
  }
}

// A job's programs never outlive its worker, nor so its lock: killed while its ffmpeg re-encodes
// (20 s of it, printing nothing), the worker takes yt-dlp and ffmpeg with it. Everyone then sees
// the job as one whose worker is gone: the host's status at once (within the grace after the
// last status and a tick), the doctor, watch, and clean, which removes its work folder.
TEST_F(Worker, AKilledWorkersProgramsEndWithItAndEveryoneSeesItGone) {
  script(
      "printf v > video.webm\n"
      "sleep 20 &\n"  // the re-encoding ffmpeg
      "echo $! > \"$d/child\"\n"
      ": > \"$d/recoding\"\n"
      "wait\n");
  writeText(app_ + "/" + jobID + ".directory", destination_.path());
  auto worker = startWorker();
  ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "recoding"); }));
  ASSERT_EQ(::kill(worker.pid(), SIGKILL), 0);
  EXPECT_EQ(worker.finish().signal, SIGKILL);
  EXPECT_TRUE(eventually([&] { return processEnded(recordedPid("child")); }, 2s));
  EXPECT_TRUE(eventually([&] { return processEnded(recordedPid("pid")); }, 2s));

  const auto stoppedResponding = [&] {
    const auto answer = testing::askHost(
        home_.path(), std::string(R"({"action":"statusBatch","IDs":[")") + jobID + "\"]}");
    return answer.reply.find(R"("state":"error","message":"The download worker stopped )"
                             R"(responding.")") != std::string::npos;
  };
  EXPECT_TRUE(eventually(stoppedResponding, 3500ms)) << "the 2 s grace, a tick and a margin";

  fs::remove(record_ / "script");  // the doctor asks the stand-in for its version
  const auto doctor = testing::runNm(home_.path(), {"doctor"});
  EXPECT_NE(doctor.out.find("problem  job files left behind: 1 \"running\" status file of a "
                            "worker that stopped responding; 1 work folder"),
            std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("1 job, 0 running"), std::string::npos) << doctor.out;
  const auto watch =
      testing::runNm(home_.path(), {"--host", "'" + testing::hostBinary + "'", "watch", jobID});
  EXPECT_EQ(watch.exitCode, 3);
  EXPECT_EQ(watch.out,
            std::string(jobID) + " error 0.0 0/0 The download worker stopped responding.\n");
  const auto clean = testing::runNm(home_.path(), {"clean"});
  EXPECT_NE(clean.out.find("removed work folder " + fs::canonical(destination_.path()).string() +
                           "/.tavolin-" + jobID + "-"),
            std::string::npos)
      << clean.out;
  EXPECT_EQ(folderEntries(destination_.path()), std::vector<std::string>{});
}

// The application folder's volume full when the video has been placed (an internal disk filled
// while the video went to an external drive): the final status is not lost. The worker keeps
// the job's lock and tries again, so the job reads as running meanwhile, and as done once there
// is room.
TEST_F(Worker, AFinalStatusThatCannotBeWrittenWaitsForRoom) {
  testing::OtherVolume small(destination_.path());
  if (small.path().empty() || small.path().starts_with("/dev/shm"))
    GTEST_SKIP() << "no small volume of its own for the application folder here";
  const std::string home = small.path();
  const std::string app = home + "/Library/Application Support/TavolinVideoDownloader";
  fs::create_directories(app);
  fs::copy(toolFolder(), app + "/bin");
  const std::string status = app + "/" + jobID + ".status";
  writeText(status, startedStatus);
  // The downloader fills the volume as it ends, and takes away the cookie file, whose removal
  // would make room.
  script(
      "printf 0123456789 > video.mp4\n"
      "p=\nfor a in \"$@\"; do [ \"$p\" = --cookies ] && rm -f \"$a\"; p=$a; done\n"
      "dd if=/dev/zero of=\"$HOME/Library/Application Support/TavolinVideoDownloader/fill\" "
      "bs=1048576 count=64 2>/dev/null\n"
      ": > \"$d/full\"\n");
  auto worker = startWorker({{"HOME", home}});
  const std::string placed = destination_ / (placedName + ".mp4");
  ASSERT_TRUE(eventually([&] { return fs::exists(placed); }));
  std::this_thread::sleep_for(1500ms);  // a try or two of the final status

  EXPECT_FALSE(processEnded(worker.pid()));
  const auto ask = [&] {
    return testing::askHost(home,
                            std::string(R"({"action":"statusBatch","IDs":[")") + jobID + "\"]}")
        .reply;
  };
  EXPECT_NE(ask().find(R"("state":"running")"), std::string::npos) << ask();

  fs::remove(app + "/fill");
  EXPECT_EQ(worker.finish().exitCode, 0);
  EXPECT_EQ(readText(status), R"({"state":"done","files":[")" + placed +
                                  R"("],"filesExist":false,"totalBytes":10,"progress":100})");
  EXPECT_NE(ask().find(R"("state":"done")"), std::string::npos) << ask();
}

// The job's lock is let go only after the final status: with the removals of the exit steps
// slowed down (each unlink and rmdir held a while), every look at the job that finds the lock
// free finds its final status written.
TEST_F(Worker, TheLockIsHeldUntilTheFinalStatusIsWritten) {
  const auto launcher = testing::tamperingLauncher({"unlink,unlinkat,rmdir:delay_enter=400000"});
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  script("printf 0123456789 > video.mp4\n");
  std::atomic<bool> ended = false;
  std::thread run([&] {
    runWorkerUnder(launcher);
    ended = true;
  });
  const std::string lockPath = app_ + "/" + jobID + ".lock";
  int seenHeldWhileRunning = 0;
  while (!ended) {
    const LockState lock = lookAtLock(lockPath);  // first the lock, then the status
    const bool final = !status().starts_with(R"({"state":"running")");
    if (lock == LockState::free) {
      EXPECT_TRUE(final) << "the lock let go before the final status";
    }
    if (lock == LockState::held && !final && fs::exists(destination_ / (placedName + ".mp4")))
      ++seenHeldWhileRunning;
    std::this_thread::sleep_for(20ms);
  }
  run.join();
  EXPECT_GT(seenHeldWhileRunning, 0) << "the exit steps were never seen under way";
  EXPECT_TRUE(status().starts_with(R"({"state":"done")")) << status();
}

// A live job's files are never touched, however old its status file: a worker that writes no
// status for more than 600 seconds (stopped here; a copy to a slow drive or a Mac whose lid was
// closed in life) holds its lock, so it keeps its work folder when the next job starts in the
// same folder and when tavolin-nm clean runs, and it reads as running and can be cancelled.
TEST_F(Worker, ALiveJobKeepsItsFolderWhateverItsStatusFilesAge) {
  script(killedOrNext);
  const std::string liveStatus = app_ + "/" + deadID + ".status";
  writeText(liveStatus, startedStatus);
  writeText(app_ + "/" + deadID + ".directory", destination_.path());
  auto live = startWorker({{"TEST_ROLE", "killed"}}, deadID);
  ASSERT_TRUE(eventually([&] { return fs::exists(record_ / "killed-started"); }));
  ASSERT_EQ(::kill(live.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(100ms);  // a tick under way has written its status
  const timespec old[2] = {{std::time(nullptr) - 700, 0}, {std::time(nullptr) - 700, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, liveStatus.c_str(), old, 0), 0);
  const auto liveFolder = [&] {
    std::vector<std::string> found;
    for (const auto& name : folderEntries(destination_.path()))
      if (name.find(deadID) != std::string::npos) found.push_back(name);
    return found;
  };
  ASSERT_EQ(liveFolder().size(), 1u);
  const std::string work = destination_ / liveFolder()[0];

  EXPECT_EQ(runWorker(request()), 0);
  EXPECT_EQ(liveFolder().size(), 1u);
  auto clean = testing::runNm(home_.path(), {"clean"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "tavolin-nm clean: " + app_ +
                           "\nnothing to remove: no job that is over left anything behind\n");
  EXPECT_EQ(liveFolder(), std::vector<std::string>{fs::path(work).filename()});
  EXPECT_EQ(fs::file_size(work + "/video.mp4.part"), 100000u);
  // All the while the host reports it running, as its lock says, and it can be cancelled.
  const auto answer = testing::askHost(
      home_.path(), std::string(R"({"action":"statusBatch","IDs":[")") + deadID + "\"]}");
  EXPECT_NE(answer.reply.find(std::string("\"") + deadID +
                              R"(":{"state":"running","filesExist":false,"canCancel":true})"),
            std::string::npos)
      << answer.reply;
  const auto cancel =
      testing::askHost(home_.path(), std::string(R"({"action":"cancel","ID":")") + deadID + "\"}");
  EXPECT_EQ(cancel.reply, R"({"ok":true})");

  // Going on, it sees the cancel; once it has ended, what it leaves is for the next job.
  ASSERT_EQ(::kill(live.pid(), SIGCONT), 0);
  EXPECT_EQ(live.finish().exitCode, 0);
  EXPECT_EQ(readText(liveStatus), cancelledStatus);
  EXPECT_EQ(liveFolder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavolin
