// The road every video that is not MP4 takes on a Mac, run whole with the real yt-dlp (both
// versions) and ffmpeg: download, merge, re-encode to H.264 with the VideoToolbox encoder (here
// the stand-in's libx264 under that name), placing; and a cancel in the middle of re-encoding.

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/real/real_tools.h"
#include "support/files.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class RealRecode : public ::testing::TestWithParam<std::string>, public testing::RealTools {
 protected:
  void SetUp() override { setUpTools(GetParam()); }

  // Whether this test's download is being re-encoded: its ffmpeg runs in the work folder.
  bool recoding() const { return testing::processInside(downloads(), "libx264"); }
};

TEST_P(RealRecode, AWebmIsPlacedAsMp4AndItsProgressHoldsWhileReencoding) {
  // Slow enough that the progress has been seen before the re-encoding starts.
  const std::string url = serve(100000) + "clip.webm";
  const std::string id = startDownload(url);
  ASSERT_FALSE(id.empty());
  const auto webm = static_cast<std::int64_t>(fs::file_size(media() + "/clip.webm"));

  // Every status while ffmpeg re-encodes, which it does for seconds, printing nothing.
  std::vector<downloadStatus> whileRecoding;
  downloadStatus final;
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  for (;;) {
    const bool before = recoding();
    downloadStatus now = status(id);
    if (now.State != "running" || Clock::now() > deadline) {
      final = now;
      break;
    }
    if (before && recoding()) whileRecoding.push_back(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(final.State, "done") << final.Message;
  ASSERT_GE(whileRecoding.size(), 2u) << "too few statuses seen while re-encoding";
  // The progress stays where the download left it: never back, never to 0, never 100; and soon
  // every byte shows, with the share near the end.
  for (std::size_t i = 0; i < whileRecoding.size(); ++i) {
    const downloadStatus& now = whileRecoding[i];
    EXPECT_GT(now.Progress, 0) << "status " << i;
    EXPECT_LT(now.Progress, 100) << "status " << i;
    if (i > 0) {
      EXPECT_GE(now.Progress, whileRecoding[i - 1].Progress) << "status " << i;
    }
  }
  EXPECT_EQ(whileRecoding.back().DownloadedBytes, webm);
  EXPECT_GE(whileRecoding.back().Progress, 95);
  ASSERT_EQ(final.Files.size(), 1u);
  EXPECT_TRUE(fs::path(final.Files[0]).filename().string().starts_with("clip_")) << final.Files[0];
  EXPECT_EQ(fs::path(final.Files[0]).extension(), ".mp4");
  EXPECT_EQ(testing::streamCodecs(final.Files[0]), "h264,aac");
  EXPECT_EQ(final.Progress, 100);
  EXPECT_EQ(testing::folderEntries(downloads()),
            std::vector<std::string>{fs::path(final.Files[0]).filename().string()});
}

TEST_P(RealRecode, AVp9DashVideoIsMergedThenPlacedAsMp4) {
  const std::string id = startDownload(serve() + "dash-vp9/manifest.mpd");
  ASSERT_FALSE(id.empty());
  const downloadStatus final = follow(id).back().status;
  ASSERT_EQ(final.State, "done") << final.Message;
  ASSERT_EQ(final.Files.size(), 1u);
  EXPECT_EQ(fs::path(final.Files[0]).extension(), ".mp4");
  EXPECT_EQ(testing::streamCodecs(final.Files[0]), "h264,aac");
  EXPECT_EQ(testing::folderEntries(downloads()),
            std::vector<std::string>{fs::path(final.Files[0]).filename().string()});
}

TEST_P(RealRecode, ACancelWhileReencodingLeavesNothing) {
  const std::string url = serve() + "clip.webm";
  const std::string id = startDownload(url);
  ASSERT_FALSE(id.empty());
  const downloadStatus before = waitFor(id, [this](const downloadStatus&) { return recoding(); });
  ASSERT_EQ(before.State, "running") << before.Message;
  ASSERT_TRUE(recoding());
  EXPECT_EQ(ask(R"({"action":"cancel","ID":")" + id + "\"}"), R"({"ok":true})");

  const downloadStatus final = follow(id).back().status;
  EXPECT_EQ(final.State, "cancelled");
  EXPECT_EQ(final.Message, "Download canceled.");
  EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{});
  EXPECT_FALSE(testing::processInside(downloads()));
  EXPECT_FALSE(testing::processMentioning(url));
  EXPECT_FALSE(fs::exists(app_ + "/" + id + ".cancel"));
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealRecode, ::testing::ValuesIn(testing::ytDlpVersions()),
                         testing::versionName);

}  // namespace
}  // namespace tavolin
