#include "download/download_progress.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

struct Step {
  std::string line;
  std::int64_t downloaded, total;
  double progress;
};

// Feeds the lines in order and checks the running status after each.
void expectSteps(const std::vector<Step>& steps) {
  DownloadProgress progress;
  downloadStatus running;
  running.State = "running";
  for (const auto& step : steps) {
    auto reading = readProgressLine(step.line);
    ASSERT_TRUE(reading) << step.line;
    progress.take(*reading);
    progress.report(running);
    EXPECT_EQ(running.DownloadedBytes, step.downloaded) << step.line;
    EXPECT_EQ(running.TotalBytes, step.total) << step.line;
    EXPECT_NEAR(running.Progress, step.progress, 1e-9) << step.line;
  }
  EXPECT_EQ(running.State, "running");
}

TEST(DownloadProgressTest, AFileWithALength) {
  expectSteps({
      {"DB_PROGRESS 1024 4096 NA NA NA video.mp4", 1024, 4096, 25},
      {"DB_PROGRESS 4096 4096 NA NA NA video.mp4", 4096, 4096, runningProgressLimit},
      {"DB_PROGRESS 5000 4096 NA NA NA video.mp4", 5000, 5000, runningProgressLimit},
  });
  // The shape of line without fragments and name, as older templates print it.
  expectSteps({
      {"DB_PROGRESS 500 NA 1000", 500, 1000, 50},
      {"DB_PROGRESS 500 NA NA", 500, 0, 50},  // no total: the progress stays
      {"DB_PROGRESS 1500 1000 NA", 1500, 1500, runningProgressLimit},
  });
}

TEST(DownloadProgressTest, AFileWithoutALengthShowsItsBytesOnly) {
  expectSteps({
      {"DB_PROGRESS 1024 NA NA NA NA video.mp4", 1024, 0, 0},
      {"DB_PROGRESS 8192 NA NA NA NA video.mp4", 8192, 0, 0},
      // The end of the file: its bytes are all there.
      {"DB_PROGRESS 9000 9000 NA NA NA video.mp4", 9000, 9000, runningProgressLimit},
  });
}

TEST(DownloadProgressTest, FragmentsBoundTheShare) {
  // Segments with a length: the estimate is good and the bytes place the share.
  expectSteps({
      {"DB_PROGRESS 1024 NA 40000 0 4 video.mp4", 1024, 40000, 1024 * 100.0 / 40000},
      {"DB_PROGRESS 10000 NA 40000 1 4 video.mp4", 10000, 40000, 25},
      {"DB_PROGRESS 25000 NA 41000 2 4 video.mp4", 25000, 41000, 25000 * 100.0 / 41000},
      // An estimate that disagrees with the fragments gives their lower bound, below what was
      // shown already.
      {"DB_PROGRESS 26000 NA 27000 2 4 video.mp4", 26000, 27000, 25000 * 100.0 / 41000},
      {"DB_PROGRESS 31000 NA 100000 3 4 video.mp4", 31000, 100000, 75},
      {"DB_PROGRESS 40500 NA 40500 4 4 video.mp4", 40500, 0, runningProgressLimit},
      {"DB_PROGRESS 40500 40500 NA NA NA video.mp4", 40500, 40500, runningProgressLimit},
  });
  // Segments without a length: an estimate the bytes have caught up with (or none, printed as 0)
  // says nothing, and the fragments alone tell the share.
  expectSteps({
      {"DB_PROGRESS 1024 NA 1024 0 4 video.mp4", 1024, 0, 0},
      {"DB_PROGRESS 3072 NA 4096 0 4 video.mp4", 3072, 4096, 0},  // beyond the first fragment
      {"DB_PROGRESS 20680 NA 20680 1 4 video.mp4", 20680, 0, 25},
      {"DB_PROGRESS 21704 NA 0 1 4 video.mp4", 21704, 0, 25},
      {"DB_PROGRESS 41360 NA 41360 3 4 video.mp4", 41360, 0, 75},
      {"DB_PROGRESS 62604 NA 62604 4 4 video.mp4", 62604, 0, runningProgressLimit},
  });
}

TEST(DownloadProgressTest, VideoAndAudioFilesMakeOneDownload) {
  expectSteps({
      {"DB_PROGRESS 829 NA 4145 0 5 video.f0.mp4", 829, 4145, 829 * 50.0 / 4145},
      {"DB_PROGRESS 11981 NA 21853 2 5 video.f0.mp4", 11981, 21853, 11981 * 50.0 / 21853},
      {"DB_PROGRESS 23596 23596 NA NA NA video.f0.mp4", 23596, 23596, 50},
      // The audio counts from 0 again: its bytes add to the video's, its share to the half done.
      {"DB_PROGRESS 765 NA 3825 0 5 video.f1.m4a", 23596 + 765, 23596 + 3825,
       50 + 765 * 50.0 / 3825},
      {"DB_PROGRESS 18412 NA 30686 3 5 video.f1.m4a", 23596 + 18412, 23596 + 30686,
       50 + 18412 * 50.0 / 30686},
      {"DB_PROGRESS 28333 28333 NA NA NA video.f1.m4a", 23596 + 28333, 23596 + 28333,
       runningProgressLimit},
  });
  // Lines skipped: the video's last line never seen. The video counts as whole, at its size as
  // last estimated.
  expectSteps({
      {"DB_PROGRESS 11981 NA 21853 2 5 video.f0.mp4", 11981, 21853, 11981 * 50.0 / 21853},
      {"DB_PROGRESS 765 NA 3825 0 5 video.f1.m4a", 21853 + 765, 21853 + 3825,
       50 + 765 * 50.0 / 3825},
  });
}

TEST(DownloadProgressTest, ProgressNeverGoesBack) {
  expectSteps({
      {"DB_PROGRESS 3000 4000 NA NA NA video.mp4", 3000, 4000, 75},
      // The server ignored the range asked for: the file starts again from 0.
      {"DB_PROGRESS 1000 4000 NA NA NA video.mp4", 1000, 4000, 75},
      {"DB_PROGRESS 3500 4000 NA NA NA video.mp4", 3500, 4000, 87.5},
  });
  // A second file whose name is no merged part still goes on from where the first stopped.
  expectSteps({
      {"DB_PROGRESS 3000 4000 NA NA NA video.mp4", 3000, 4000, 75},
      {"DB_PROGRESS 100 1000 NA NA NA video.webm", 4100, 5000, 75},
      {"DB_PROGRESS 800 1000 NA NA NA video.webm", 4800, 5000, 90},
  });
}

TEST(DownloadProgressTest, HostileCountsStayInBounds) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  expectSteps({
      {"DB_PROGRESS -500 1000 NA NA NA video.mp4", 0, 1000, 0},
      {"DB_PROGRESS 5 NA 10 7 4 video.mp4", 5, 10, runningProgressLimit},  // more done than all
      {"DB_PROGRESS 5 NA 10 -1 4 video.mp4", 5, 10, runningProgressLimit},
  });
  expectSteps({
      {"DB_PROGRESS 5 NA 10 1 0 video.mp4", 5, 10, 50},  // no fragments: the bytes alone
      {"DB_PROGRESS 99999999999999999999 NA NA NA NA video.f1.mp4", max, 0, 50},
      {"DB_PROGRESS 99999999999999999999 1 NA NA NA video.f2.mp4", max, max, runningProgressLimit},
  });
}

}  // namespace
}  // namespace tavolin
