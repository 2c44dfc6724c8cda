// "download" and "downloadAuthorItem" through the built executable. The three tools are stand-ins
// that fail at once, found on a PATH that holds nothing else, and the system's fixed folders are
// looked for in an empty folder, so nothing of this machine's own is used.

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;

const std::string page = "https://videos.example.com/watch/42";
const std::string running = R"({"state":"running","filesExist":false})";
// What the worker leaves once it has run the stand-ins, which fail.
const std::string workerFailed =
    R"({"state":"error","message":"Download failed.","filesExist":false})";
const std::string invalidCreatorFolder = R"({"error":"Invalid creator download folder."})";
const std::string notWeb = R"({"error":"Only HTTP and HTTPS video URLs are supported."})";
const std::string youTube = R"({"error":"YouTube downloads are unavailable."})";

std::string quoted(const std::string& text) {
  return std::string(1, '"') + text + '"';
}

std::string notFound(const std::string& tool) {
  return R"({"error":"tavolin Video Downloader could not find )" + tool +
         R"(. Run install.command from the complete Mac package."})";
}

std::string todayIn(const char* tz) {
  const testing::ScopedEnvironment zone("TZ", tz);
  ::tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Whether a process runs as the worker of jobID.
bool workerRuns(const std::string& jobID) {
  return testing::processRunsWith({"worker", jobID});
}

struct Job {
  std::string id, number;
};

class StartDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"}) addTool(tool);
  }
  void TearDown() override {
    // The worker must be done with the test's folders before they go. A worker just started may
    // not show its command line yet, so its last act, the final status, is awaited first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& job : started_) {
      const std::string status = app_ + "/" + job.id + ".status";
      while (readText(status).starts_with(R"({"state":"running")") &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      while (workerRuns(job.id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(workerRuns(job.id)) << "the worker of " << job.id << " did not end";
    }
  }

  void addTool(const std::string& name) {
    testing::writeText(tools_ / name, "#!/bin/sh\nexit 1\n");
    ::chmod((tools_ / name).c_str(), 0755);
  }

  // The reply to the request with the given members, asked as the browser would.
  std::string ask(const std::string& members,
                  const std::string& binary = testing::hostWithFakesBinary,
                  const std::vector<std::string>& launcher = {}, std::string path = "") {
    if (path.empty()) path = tools_.path();
    auto answer = testing::askHost(
        home_.path(), "{" + members + "}",
        {{"TAVOLIN_TEST_PROGRAM_ROOT", root_.path()}, {"PATH", path}, {"TZ", "JST-9"}}, binary,
        launcher);
    EXPECT_EQ(answer.exitCode, 0) << answer.err;
    return answer.reply;
  }
  std::string download(const std::string& action, const std::string& directory,
                       const std::string& authorFolder, const std::string& more = "") {
    return ask(R"("action":)" + quoted(action) + R"(,"URL":)" + quoted(page) + R"(,"Directory":)" +
               quoted(directory) + R"(,"AuthorFolder":)" + authorFolder + more);
  }

  // The job a successful reply names; fails the test for any other reply.
  Job started(const std::string& reply) {
    static const std::regex form(
        R"re(\{"id":"([0-9a-f]{32})","number":"([0-9]{8}-[0-9]{10})"\})re");
    std::smatch match;
    if (!std::regex_match(reply, match, form)) {
      ADD_FAILURE() << "not a started job: " << reply;
      return {};
    }
    started_.push_back({match[1], match[2]});
    return started_.back();
  }

  // The job files in the application folder (a worker's temporary files left out).
  // The job files the host wrote; the lock files that started workers take on their own, and
  // the failure logs of those that fail (the stand-in tools here download nothing), at their own
  // pace, are left out.
  std::vector<std::string> jobFiles() const {
    std::vector<std::string> names;
    if (!fs::exists(app_)) return names;
    for (const auto& name : testing::folderEntries(app_))
      if (!name.starts_with(".") && !name.ends_with(".lock") && !name.ends_with(".log"))
        names.push_back(name);
    return names;
  }

  testing::TempDir home_, root_, tools_, dest_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  std::vector<Job> started_;
};

TEST_F(StartDownload, AStartedJobHasItsFilesBeforeTheReply) {
  const std::string before = todayIn("JST-9");
  const Job job = started(download("download", dest_.path() + "//./", "null", R"(,"Referer":"")"));
  const std::string after = todayIn("JST-9");
  ASSERT_FALSE(job.id.empty());
  // The date is local to the host's time zone.
  EXPECT_TRUE(job.number.starts_with(before) || job.number.starts_with(after)) << job.number;

  EXPECT_EQ(jobFiles(), (std::vector<std::string>{job.id + ".directory", job.id + ".status"}));
  EXPECT_EQ(readText(app_ + "/" + job.id + ".directory"), dest_.path());
  const std::string status = readText(app_ + "/" + job.id + ".status");
  EXPECT_TRUE(status == running || status == workerFailed) << status;
  EXPECT_EQ(testing::permissionBits(app_), 0700u);
  EXPECT_EQ(testing::permissionBits(app_ + "/" + job.id + ".directory"), 0600u);

  // Every start is a new job.
  const Job second = started(download("download", dest_.path(), "null"));
  EXPECT_NE(second.id, job.id);
}

TEST_F(StartDownload, TheDefaultFolderIsTheHomeDownloads) {
  fs::create_directories(home_ / "Downloads");
  const Job job = started(download("download", "", "[]"));
  EXPECT_EQ(readText(app_ + "/" + job.id + ".directory"), home_ / "Downloads");
}

TEST_F(StartDownload, TheFirstMissingToolIsNamedAndNothingIsMade) {
  struct Case {
    std::vector<const char*> present;
    std::string reply;
  } cases[] = {
      {{"yt-dlp", "ffmpeg"}, notFound("ffprobe")},
      {{"yt-dlp", "ffprobe"}, notFound("ffmpeg")},
      {{}, notFound("yt-dlp")},
  };
  for (const auto& c : cases) {
    for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"}) fs::remove(tools_ / tool);
    for (const char* tool : c.present) addTool(tool);
    EXPECT_EQ(download("downloadAuthorItem", dest_.path(), R"(["Creator","Series"])"), c.reply);
  }
  EXPECT_EQ(testing::folderEntries(dest_.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(StartDownload, RefusedURLsComeFirst) {
  for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"}) fs::remove(tools_ / tool);
  struct Case {
    std::string url, referer, reply;
  } cases[] = {
      {"https://www.youtube.com/watch?v=1", "", youTube},
      {"ftp://videos.example.com/v.mp4", "", notWeb},
      {"", "", notWeb},
      {page, "https://user@videos.example.com/", notWeb},
      {page, "https://youtu.be/x", youTube},
      {"https://web.telegram.org/k/stream/1", "",
       R"({"error":"Use the Telegram download button for this video."})"},
      // An empty referer is not looked at; the tools are, next.
      {page, "", notFound("yt-dlp")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask(R"("action":"download","Directory":)" + quoted(dest_.path()) + R"(,"URL":)" +
                  quoted(c.url) + R"(,"Referer":)" + quoted(c.referer)),
              c.reply)
        << c.url << " " << c.referer;
  }
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(StartDownload, CreatorItemsNeedTwoOrThreeFolders) {
  // Counted before the destination is looked at: it does not even exist here.
  const std::string missing = dest_ / "missing";
  for (const char* folders : {"null", "[]", R"(["a"])", R"(["a","b","c","d"])"})
    EXPECT_EQ(download("downloadAuthorItem", missing, folders), invalidCreatorFolder) << folders;
  EXPECT_EQ(download("downloadAuthorItem", missing, R"(["a","b"])"),
            R"({"error":"The download folder does not exist or is inaccessible."})");

  struct Case {
    std::string action, folders, destination;
  } cases[] = {
      {"downloadAuthorItem", R"(["Creator","Series"])", "Creator/Series"},
      {"downloadAuthorItem", R"(["Creator","Series","Part"])", "Creator/Series/Part"},
      // A plain download takes any number of them.
      {"download", R"(["Single"])", "Single"},
      {"download", R"(["a","b","c","d"])", "a/b/c/d"},
  };
  for (const auto& c : cases) {
    const Job job = started(download(c.action, dest_.path(), c.folders));
    EXPECT_EQ(readText(app_ + "/" + job.id + ".directory"), dest_ / c.destination) << c.folders;
    EXPECT_TRUE(fs::is_directory(dest_ / c.destination)) << c.folders;
  }

  // A refused name fails the request; the folder made before it stays.
  const auto jobsBefore = jobFiles();
  EXPECT_EQ(download("download", dest_.path(), R"(["Kept","ba:d"])"), invalidCreatorFolder);
  EXPECT_TRUE(fs::is_directory(dest_ / "Kept"));
  EXPECT_EQ(jobFiles(), jobsBefore);
}

TEST_F(StartDownload, ARequestWhoseCharactersGrowSixfoldReachesTheWorker) {
  // 400 KB of "<", ">" and "&" fit one frame; the host writes each as a six-byte escape in the
  // request it hands on, 2.4 MB in all. The downloader's stand-in notes that the worker got so far.
  const std::string ran = tools_ / "yt-dlp-ran";
  testing::writeText(tools_ / "yt-dlp", "#!/bin/sh\n: > '" + ran + "'\nexit 1\n");
  std::string characters;
  while (characters.size() < 400000) characters += "<>&";
  const std::string title = characters;
  const Job job =
      started(download("download", dest_.path(), "null", R"(,"Title":)" + quoted(title)));
  ASSERT_FALSE(job.id.empty());

  const std::string status = app_ + "/" + job.id + ".status";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (readText(status) == running && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readText(status), workerFailed);
  EXPECT_TRUE(fs::exists(ran)) << "the worker read its request and ran the downloader";
}

TEST_F(StartDownload, AWorkerThatCannotStartLeavesNoJob) {
  // The host is started through a link that is removed once the host runs from it, and only then
  // does the request arrive: the executable path the host would start its worker from is gone.
  testing::TempDir launch;
  const std::string link = launch / "tavolin-host";
  fs::create_symlink(testing::hostWithFakesBinary, link);
  const std::string launcher = launch / "launch";
  testing::writeText(launcher, R"sh(#!/bin/sh
link=$1
fifo=$(dirname "$0")/request
mkfifo "$fifo"
"$@" < "$fifo" &
host=$!
exec 3> "$fifo"
# The host runs from the link once its executable says so, or where there is no /proc, once its
# command line is no longer this script's.
if [ -d /proc/$host ]; then
  real=$(readlink -f "$link")
  started() { [ "$(readlink /proc/$host/exe)" = "$real" ]; }
else
  started() { case "$(ps -ww -o args= -p $host)" in "$link "*) true ;; *) false ;; esac; }
fi
tries=0
while ! started && [ $tries -lt 2000 ]; do
  tries=$((tries + 1))
  sleep 0.01
done
rm "$link"
cat >&3
exec 3>&-
wait $host
)sh");
  ::chmod(launcher.c_str(), 0755);

  const std::string reply =
      ask(R"("action":"downloadAuthorItem","URL":)" + quoted(page) + R"(,"Directory":)" +
              quoted(dest_.path()) + R"(,"AuthorFolder":["Creator","Series"])",
          link, {launcher}, tools_.path() + ":" + std::getenv("PATH"));
  EXPECT_FALSE(fs::exists(link));
  EXPECT_EQ(reply, R"({"error":"Could not start the macOS download worker."})");
  EXPECT_EQ(jobFiles(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(dest_ / "Creator/Series"));
}

}  // namespace
}  // namespace tavolin
