// "resolve" with the real yt-dlp in the tool folder, against a small generated video served over
// loopback HTTP.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/support/test_video.h"
#include "support/host_run.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

constexpr char realYtDlp[] = "/usr/bin/yt-dlp";
constexpr char realFfmpeg[] = "/usr/bin/ffmpeg";
constexpr char python[] = "/usr/bin/python3";

class RealYtDlp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {realYtDlp, realFfmpeg, python}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed";
    }
    // One second of test picture and tone, H.264 and AAC, as a web server would offer it.
    ASSERT_TRUE(testing::makeTestVideo(realFfmpeg, site_ / "small.mp4", 1))
        << "ffmpeg could not make the video";

    auto server = testing::ChildProcess::start(
        python, {.arguments = {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                               site_.path()}});
    ASSERT_TRUE(server.ok()) << server.error().message();
    server_ = std::move(server.value());
    // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
    const std::string line = server_.readLine();
    const auto at = line.find("(http://");
    ASSERT_NE(at, std::string::npos) << line;
    base_ = line.substr(at + 1, line.find(')', at) - at - 1);

    fs::create_directories(app_ + "/bin");
    fs::create_symlink(realYtDlp, app_ + "/bin/yt-dlp");
  }

  testing::TempDir home_, site_;
  testing::ChildProcess server_;  // stopped when the test ends
  std::string base_;              // "http://127.0.0.1:<port>/"
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
};

TEST_F(RealYtDlp, ResolvesADirectVideoToItsURL) {
  const std::string url = base_ + "small.mp4";
  auto answer = testing::askHost(home_.path(), R"({"action":"resolve","URL":")" + url + "\"}");
  EXPECT_EQ(answer.exitCode, 0);
  EXPECT_EQ(answer.reply, R"({"silent":false,"url":")" + url + "\"}");
}

TEST_F(RealYtDlp, AMissingVideoCannotBeResolved) {
  auto answer =
      testing::askHost(home_.path(), R"({"action":"resolve","URL":")" + base_ + "missing.mp4\"}");
  EXPECT_EQ(answer.reply, R"({"error":"Could not resolve a playable URL."})");
}

TEST_F(RealYtDlp, CookiesReachTheRunAndTheFileIsGoneAfterwards) {
  // yt-dlp reads the cookie file and rewrites it when it exits; nothing may be left either way.
  const std::string url = base_ + "small.mp4";
  auto answer = testing::askHost(
      home_.path(),
      R"({"action":"resolve","URL":")" + url +
          R"(","EdgeSiteCookies":[{"Domain":"127.0.0.1","Path":"/","Name":"sid","Value":"abc"}]})");
  EXPECT_EQ(answer.reply, R"({"silent":false,"url":")" + url + "\"}");
  for (const auto& entry : fs::directory_iterator(app_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("cookies-")) << entry.path();
}

}  // namespace
}  // namespace tavolin
