// "download" through the real executable with Debian's yt-dlp, ffmpeg and ffprobe in the tool
// folder, against videos that ffmpeg generates and a loopback server serves.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/test_video.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* realTools[] = {"/usr/bin/yt-dlp", "/usr/bin/ffmpeg", "/usr/bin/ffprobe"};
constexpr char python[] = "/usr/bin/python3";
const std::string server = TAVOLIN_SOURCE_DIR "/tests/e2e/support/loopback_server.py";

// The value of a JSON text member in text, assuming no escapes in it.
std::string member(const std::string& text, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = text.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return text.substr(start, text.find('"', start) - start);
}

class RealDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {realTools[0], realTools[1], realTools[2], python}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed";
    }
    fs::create_directories(app_ + "/bin");
    for (const char* tool : realTools)
      fs::create_symlink(tool, app_ + "/bin/" + fs::path(tool).filename().string());
    fs::create_directories(downloads_);
  }

  // A video of the given length in seconds, H.264 and AAC, made by ffmpeg in the site folder.
  void makeVideo(const std::string& name, int seconds, const std::string& bitrate) {
    ASSERT_TRUE(testing::makeTestVideo(realTools[1], site_ / name, seconds, bitrate))
        << "ffmpeg could not make " << name;
  }

  // Starts the loopback server, optionally throttled; returns its base URL.
  std::string serve(int rate = 0) {
    std::vector<std::string> arguments = {server, site_.path()};
    if (rate > 0) arguments.insert(arguments.end(), {"--rate", std::to_string(rate)});
    auto started = testing::ChildProcess::start(python, {.arguments = arguments});
    EXPECT_TRUE(started.ok());
    if (!started.ok()) return "";
    servers_.push_back(std::move(started.value()));
    const std::string line = servers_.back().readLine();  // "PORT <n>"
    return "http://127.0.0.1:" + line.substr(5) + "/";
  }

  std::string ask(const std::string& body, const std::vector<std::string>& launcher = {}) {
    auto answer = testing::askHost(home_.path(), body, {}, testing::hostBinary, launcher);
    EXPECT_EQ(answer.exitCode, 0) << body;
    return answer.reply;
  }
  std::string status(const std::string& id) {
    return ask(R"({"action":"statusBatch","IDs":[")" + id + "\"]}");
  }
  // Polls the job until it is no longer running, or a minute has passed.
  std::string finalStatus(const std::string& id) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::string reply;
    do {
      reply = status(id);
      if (reply.find(R"("state":"running")") == std::string::npos) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    return reply;
  }

  testing::TempDir home_, site_;
  std::vector<testing::ChildProcess> servers_;  // stopped when the test ends
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  const std::string downloads_ = home_ / "Downloads";
};

TEST_F(RealDownload, AVideoIsPlacedUnderItsTitleAndNumber) {
  if (!fs::exists("/usr/bin/setsid")) GTEST_SKIP() << "/usr/bin/setsid is not installed";
  makeVideo("clip.mp4", 2, "300k");
  const std::string url = serve() + "clip.mp4";
  // Started in a process group of its own, as a browser starts a host, and that whole group is
  // killed right after the reply, as the browser does: the worker lives on.
  const std::string pidFile = site_ / "host.pid";
  const std::string reply =
      ask(R"({"action":"download","URL":")" + url + R"(","Directory":")" + downloads_ +
              R"(","Title":"A real: clip","Kind":""})",
          {"/bin/sh", "-c", "echo $$ > '" + pidFile + "'; exec /usr/bin/setsid \"$0\" \"$@\""});
  const std::string id = member(reply, "id"), number = member(reply, "number");
  ASSERT_EQ(id.size(), 32u) << reply;
  ::kill(-std::atoi(testing::readText(pidFile).c_str()), SIGKILL);

  const std::string placed = downloads_ + "/A real_ clip_" + number + ".mp4";
  const std::string final = finalStatus(id);
  EXPECT_NE(final.find(R"("state":"done","files":[")" + placed + R"("],"filesExist":true)"),
            std::string::npos)
      << final;
  EXPECT_EQ(testing::readText(placed), testing::readText(site_ / "clip.mp4"));  // byte for byte
  EXPECT_EQ(testing::folderEntries(downloads_),
            std::vector<std::string>{fs::path(placed).filename().string()});
  for (const auto& name : testing::folderEntries(app_))
    EXPECT_FALSE(name.starts_with("cookies-") || name.ends_with(".cancel")) << name;
}

// Whether some process still runs with text in its command line.
bool processMentioning(const std::string& text) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string commandLine = testing::readText(entry.path() / "cmdline");
    for (char& c : commandLine)
      if (c == '\0') c = ' ';
    if (commandLine.find(text) != std::string::npos &&
        commandLine.find("download_real_test") == std::string::npos)
      return true;
  }
  return false;
}

TEST_F(RealDownload, ACancelledDownloadLeavesNothing) {
  if (!fs::exists("/proc/self/cmdline")) GTEST_SKIP() << "looks for leftover processes in /proc";
  makeVideo("slow.mp4", 4, "600k");
  const std::string url = serve(40000) + "slow.mp4";  // several seconds at this rate
  const std::string reply = ask(R"({"action":"download","URL":")" + url + R"(","Directory":")" +
                                downloads_ + R"(","Title":"slow"})");
  const std::string id = member(reply, "id");
  ASSERT_EQ(id.size(), 32u) << reply;

  // Cancel once the download is under way.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (status(id).find("\"downloadedBytes\"") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ask(R"({"action":"cancel","ID":")" + id + "\"}"), R"({"ok":true})");

  const std::string final = finalStatus(id);
  EXPECT_NE(final.find(R"("state":"cancelled","message":"Download canceled.")"), std::string::npos)
      << final;
  EXPECT_EQ(testing::folderEntries(downloads_), std::vector<std::string>{});
  EXPECT_FALSE(processMentioning(url));
  EXPECT_FALSE(fs::exists(app_ + "/" + id + ".cancel"));
}

}  // namespace
}  // namespace tavolin
