// What a person watching a download sees, with the real yt-dlp (both versions) and ffmpeg, on
// each shape of media that sites serve: a direct file with and without a length, HLS with TS and
// fragmented-MP4 segments with and without a length, and DASH with video and audio apart.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/real/real_tools.h"
#include "support/files.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

struct Shape {
  std::string name;
  std::string path;  // below the server's base URL
  // Whether the share can be known while it runs: not for a direct file without a length.
  bool shareKnown = true;
  // For DASH: the files of the video part in the media folder, "<folder>/<prefix>*".
  std::string videoPart;
};

// As GoogleTest names the case.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

const std::vector<Shape> shapes = {
    {"Direct", "slow.mp4", true, ""},
    {"DirectWithoutLength", "nolength/slow.mp4", false, ""},
    {"HlsTs", "hls-ts/master.m3u8", true, ""},
    {"HlsTsWithoutLength", "nolength/hls-ts/master.m3u8", true, ""},
    {"HlsFmp4", "hls-fmp4/master.m3u8", true, ""},
    {"HlsFmp4WithoutLength", "nolength/hls-fmp4/master.m3u8", true, ""},
    {"Dash", "dash/manifest.mpd", true, "dash/chunk-stream0-"},
};

// Some seconds at this rate for every shape, so that a poll every 100 ms sees it move.
constexpr int rate = 100000;

using Case = std::tuple<Shape, std::string>;

class RealProgress : public ::testing::TestWithParam<Case>, public testing::RealTools {
 protected:
  void SetUp() override { setUpTools(std::get<1>(GetParam())); }
};

// The bytes of the files in folder whose names start with prefix ("dash/chunk-stream0-").
std::int64_t bytesOf(const std::string& media, const std::string& prefix) {
  const fs::path pattern = fs::path(media) / prefix;
  std::int64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(pattern.parent_path()))
    if (entry.path().filename().string().starts_with(pattern.filename().string()))
      bytes += static_cast<std::int64_t>(entry.file_size());
  return bytes;
}

std::string shown(const std::vector<testing::SeenStatus>& seen) {
  std::string text;
  for (const auto& s : seen)
    text += s.status.State + " " + std::to_string(s.status.Progress) + "% " +
            std::to_string(s.status.DownloadedBytes) + "/" + std::to_string(s.status.TotalBytes) +
            "\n";
  return text;
}

TEST_P(RealProgress, RisesTrulyAndReaches100OnlyWhenDone) {
  const Shape& shape = std::get<0>(GetParam());
  const std::string id = startDownload(serve(rate) + shape.path, "clip");
  ASSERT_FALSE(id.empty());
  const auto seen = follow(id);
  SCOPED_TRACE(ytDlpVersion() + ", the statuses seen:\n" + shown(seen));

  const downloadStatus& final = seen.back().status;
  ASSERT_EQ(final.State, "done") << final.Message;
  ASSERT_EQ(final.Files.size(), 1u);
  EXPECT_TRUE(final.Files[0].ends_with(".mp4")) << final.Files[0];
  EXPECT_EQ(final.Progress, 100);
  EXPECT_EQ(final.TotalBytes, static_cast<std::int64_t>(fs::file_size(final.Files[0])));

  std::vector<downloadStatus> running;
  for (const auto& s : seen)
    if (s.status.State == "running") running.push_back(s.status);
  ASSERT_GE(running.size(), 3u) << "too few statuses while it ran to watch";
  bool shareSeen = false;
  for (std::size_t i = 0; i < running.size(); ++i) {
    const downloadStatus& now = running[i];
    EXPECT_LT(now.Progress, 100);
    EXPECT_GE(now.Progress, 0);
    if (now.TotalBytes != 0) {
      EXPECT_GE(now.TotalBytes, now.DownloadedBytes);
    }
    if (now.Progress > 10 && now.Progress < 95) shareSeen = true;
    if (i == 0) continue;
    EXPECT_GE(now.Progress, running[i - 1].Progress) << "went back at status " << i;
    EXPECT_GE(now.DownloadedBytes, running[i - 1].DownloadedBytes) << "went back at status " << i;
  }
  EXPECT_GT(running.back().DownloadedBytes, 0);
  if (shape.shareKnown) {
    EXPECT_TRUE(shareSeen) << "no share between 10 and 95 while it ran";
  } else {
    // Without a length nothing tells the share: the bytes rise alone, until the downloader's
    // last line, which gives the whole size once every byte is there (99 while the file is
    // placed, if a tick catches it).
    for (const auto& now : running) {
      if (now.TotalBytes != 0 && now.TotalBytes == now.DownloadedBytes) {
        EXPECT_EQ(now.Progress, 99);
        continue;
      }
      EXPECT_EQ(now.Progress, 0);
      EXPECT_EQ(now.TotalBytes, 0);
    }
  }

  if (!shape.videoPart.empty()) {
    // Once the audio part has begun (more bytes than the whole video), the share is still below
    // 95, and it rises while the audio arrives.
    const std::int64_t video = bytesOf(media(), shape.videoPart);
    std::size_t audio = 0;
    while (audio < running.size() && running[audio].DownloadedBytes <= video + video / 20) ++audio;
    ASSERT_LT(audio, running.size()) << "no status during the audio part (video " << video << ")";
    EXPECT_LT(running[audio].Progress, 95);
    EXPECT_GT(running.back().Progress, running[audio].Progress);
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Media, RealProgress,
                         ::testing::Combine(::testing::ValuesIn(shapes),
                                            ::testing::ValuesIn(testing::ytDlpVersions())),
                         caseName);

}  // namespace
}  // namespace tavolin
