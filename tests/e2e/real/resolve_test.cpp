// "resolve" with the real yt-dlp in the tool folder, both versions, against a small generated
// video served over loopback HTTP.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/real/real_tools.h"
#include "support/host_run.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

class RealResolve : public ::testing::TestWithParam<std::string>, public testing::RealTools {
 protected:
  void SetUp() override {
    setUpTools(GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    base_ = serve();
  }
  std::string base_;  // "http://127.0.0.1:<port>/"
};

TEST_P(RealResolve, ResolvesADirectVideoToItsURL) {
  const std::string url = base_ + "clip.mp4";
  auto answer = testing::askHost(home_.path(), R"({"action":"resolve","URL":")" + url + "\"}");
  EXPECT_EQ(answer.exitCode, 0);
  EXPECT_EQ(answer.reply, R"({"silent":false,"url":")" + url + "\"}");
}

TEST_P(RealResolve, AMissingVideoCannotBeResolved) {
  auto answer =
      testing::askHost(home_.path(), R"({"action":"resolve","URL":")" + base_ + "missing.mp4\"}");
  EXPECT_EQ(answer.reply, R"({"error":"Could not resolve a playable URL."})");
}

TEST_P(RealResolve, CookiesReachTheRunAndTheFileIsGoneAfterwards) {
  // yt-dlp reads the cookie file and rewrites it when it exits; nothing may be left either way.
  const std::string url = base_ + "clip.mp4";
  auto answer = testing::askHost(
      home_.path(),
      R"({"action":"resolve","URL":")" + url +
          R"(","EdgeSiteCookies":[{"Domain":"127.0.0.1","Path":"/","Name":"sid","Value":"abc"}]})");
  EXPECT_EQ(answer.reply, R"({"silent":false,"url":")" + url + "\"}");
  for (const auto& entry : fs::directory_iterator(app_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("cookies-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealResolve, ::testing::ValuesIn(testing::ytDlpVersions()),
                         testing::versionName);

}  // namespace
}  // namespace tavolin
