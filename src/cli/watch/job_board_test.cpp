#include "cli/watch/job_board.h"

#include <gtest/gtest.h>

#include "cli/display/display_width.h"

namespace tavolin::cli {
namespace {

using namespace std::chrono_literals;

const std::string first = "0123456789abcdef0123456789abcdef";
const std::string second = "ffffffffffffffffffffffffffffffff";

downloadStatus running(std::int64_t downloaded, std::int64_t total, double progress) {
  downloadStatus s;
  s.State = "running";
  s.DownloadedBytes = downloaded;
  s.TotalBytes = total;
  s.Progress = progress;
  s.CanCancel = true;
  return s;
}

downloadStatus ended(const std::string& state, const std::string& message) {
  downloadStatus s;
  s.State = state;
  s.Message = message;
  return s;
}

downloadStatus done(const std::string& file, std::int64_t size) {
  downloadStatus s;
  s.State = "done";
  s.Files = {file};
  s.FilesExist = true;
  s.TotalBytes = size;
  s.Progress = 100;
  return s;
}

TEST(JobBoard, PlainLinesCarryStateProgressCountsAndTheEnd) {
  struct Case {
    downloadStatus status;
    std::string line;
  } cases[] = {
      {running(0, 0, 0), first + " running 0.0 0/0"},
      {running(512, 2048, 25), first + " running 25.0 512/2048"},
      {[] {
         auto s = running(5, 10, 50);
         s.Cancelling = true;
         s.CanCancel = false;
         return s;
       }(),
       first + " cancelling 50.0 5/10"},
      {done("/Users/me/Downloads/My Clip_20260101-1.mp4", 10),
       first + " done 100.0 10/10 /Users/me/Downloads/My Clip_20260101-1.mp4"},
      {ended("error", "Download failed."), first + " error 0.0 0/0 Download failed."},
      {ended("cancelled", "Download canceled."), first + " cancelled 0.0 0/0 Download canceled."},
      {ended("", ""), first + " unknown 0.0 0/0"},
  };
  for (const auto& c : cases) {
    JobBoard board({first});
    board.update({{first, c.status}}, Clock::now());
    EXPECT_EQ(plainLine(board.jobs()[0]), c.line);
  }
  JobBoard waiting({first});
  EXPECT_EQ(plainLine(waiting.jobs()[0]), first + " waiting 0.0 0/0");
}

TEST(JobBoard, OnlyChangedLinesAreReportedAndEndedJobsStayEnded) {
  JobBoard board({first, second});
  const auto t0 = Clock::now();
  EXPECT_EQ(board.update({{first, running(0, 0, 0)}, {second, running(0, 0, 0)}}, t0),
            (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(board.update({{second, running(0, 0, 0)}, {first, running(0, 0, 0)}}, t0 + 1s),
            std::vector<std::size_t>{});
  EXPECT_EQ(board.update({{first, running(1, 2, 50)}, {second, running(0, 0, 0)}}, t0 + 2s),
            std::vector<std::size_t>{0});
  EXPECT_FALSE(board.allEnded());
  EXPECT_EQ(board.update({{first, done("/f.mp4", 2)}, {second, running(0, 0, 0)}}, t0 + 3s),
            std::vector<std::size_t>{0});
  // A finished job is not looked at again, whatever a later reply says.
  EXPECT_EQ(board.update({{first, ended("error", "x")}, {second, ended("error", "y")}}, t0 + 4s),
            std::vector<std::size_t>{1});
  EXPECT_TRUE(board.allEnded());
  EXPECT_FALSE(board.allDone());
  EXPECT_EQ(board.jobs()[0].status->State, "done");
}

TEST(JobBoard, AJobTheReplyLeavesOutEndsAsAnError) {
  JobBoard board({first});
  board.update({{second, running(0, 0, 0)}}, Clock::now());
  EXPECT_TRUE(board.allEnded());
  EXPECT_EQ(plainLine(board.jobs()[0]), first + " error 0.0 0/0 " + std::string(notReported));
}

TEST(JobBoard, AFailedJobsLogIsReadOnceAndShownIndentedAndMasked) {
  const std::string third = "22222222222222222222222222222222";
  std::vector<std::string> asked;
  JobBoard board({first, second, third}, [&](const std::string& id) {
    asked.push_back(id);
    if (id == third) return Result<std::vector<std::string>>(Error("no such file"));
    return Result<std::vector<std::string>>(
        std::vector<std::string>{"WARNING: old", "ERROR: \x1b]0;owned\x07 Not Found",
                                 "The downloader exited with status 1."});
  });
  const auto t0 = Clock::now();
  board.update({{first, running(0, 0, 0)},
                {second, ended("cancelled", "Download canceled.")},
                {third, ended("error", "Download failed.")}},
               t0);
  EXPECT_EQ(asked, std::vector<std::string>{third});  // a job without a log shows none
  EXPECT_EQ(failureLogShown(board.jobs()[1]), std::vector<std::string>{});
  EXPECT_EQ(failureLogShown(board.jobs()[2]), std::vector<std::string>{});

  board.update({{first, ended("error", "Download failed.")}}, t0 + 1s);
  board.update({{first, ended("error", "Download failed.")}}, t0 + 2s);
  EXPECT_EQ(asked, (std::vector<std::string>{third, first}));
  EXPECT_EQ(failureLogShown(board.jobs()[0]),
            (std::vector<std::string>{"  WARNING: old", "  ERROR: ?]0;owned? Not Found",
                                      "  The downloader exited with status 1."}));
  // The lines follow the job's own line; they are not part of it.
  EXPECT_EQ(plainLine(board.jobs()[0]), first + " error 0.0 0/0 Download failed.");
}

TEST(JobBoard, SpeedFollowsTheDownloadedBytes) {
  JobBoard board({first});
  const auto t0 = Clock::now();
  board.update({{first, running(0, 0, 0)}}, t0);
  EXPECT_LT(board.jobs()[0].speed, 0);
  board.update({{first, running(1000, 10000, 10)}}, t0 + 1s);
  EXPECT_DOUBLE_EQ(board.jobs()[0].speed, 1000);
  // Too soon after the last sample: no change.
  board.update({{first, running(5000, 10000, 50)}}, t0 + 1s + 100ms);
  EXPECT_DOUBLE_EQ(board.jobs()[0].speed, 1000);
  board.update({{first, running(3000, 10000, 30)}}, t0 + 2s);
  EXPECT_DOUBLE_EQ(board.jobs()[0].speed, 0.3 * 2000 + 0.7 * 1000);
  // The downloader starts its second stream: counting begins anew, the speed stays.
  board.update({{first, running(10, 500, 2)}}, t0 + 3s);
  EXPECT_DOUBLE_EQ(board.jobs()[0].speed, 1300);
  board.update({{first, running(1310, 5000, 26)}}, t0 + 4s);
  EXPECT_DOUBLE_EQ(board.jobs()[0].speed, 0.3 * 1300 + 0.7 * 1300);
}

TEST(JobBoard, TerminalLinesShowABarWhileRunningAndTheResultAfter) {
  JobBoard board({first});
  const auto t0 = Clock::now();
  EXPECT_EQ(terminalLine(board.jobs()[0], t0, 80).text, "01234567  waiting for the host");
  board.update({{first, running(1048576, 4 * 1048576, 25)}}, t0);
  const TerminalLine bar = terminalLine(board.jobs()[0], t0 + 75s, 100);
  // The bar takes the room left, up to 40 columns; the speed is not known after one sample.
  EXPECT_EQ(bar.text, "01234567  [" + std::string(9, '=') + ">" + std::string(28, ' ') +
                          "]  25.0%  1.0 MiB / 4.0 MiB  -  1:15");
  EXPECT_EQ(bar.tone, LineTone::normal);
  EXPECT_LT(terminalLine(board.jobs()[0], t0, 40).text.size(), 40u);

  board.update({{first, done("/d/Clip.mp4", 4 * 1048576)}}, t0 + 80s);
  const TerminalLine finished = terminalLine(board.jobs()[0], t0 + 500s, 100);
  EXPECT_EQ(finished.text, "01234567  done  4.0 MiB  1:20  /d/Clip.mp4");
  EXPECT_EQ(finished.tone, LineTone::good);

  JobBoard failed({first});
  failed.update({{first, ended("error", "Download failed.")}}, t0);
  EXPECT_EQ(terminalLine(failed.jobs()[0], t0, 100).text,
            "01234567  error  0:00  Download failed.");
  EXPECT_EQ(terminalLine(failed.jobs()[0], t0, 100).tone, LineTone::bad);
}

TEST(JobBoard, RunningLinesFitTheTerminalAndEndedLinesStayWhole) {
  const auto t0 = Clock::now();
  const std::string file = "/Users/me/Downloads/日本語のとても長いタイトル_20260101-1.mp4";
  JobBoard board({first});
  board.update({{first, running(1048576, 4 * 1048576, 25)}}, t0);
  for (std::size_t width : {20u, 40u, 60u}) {
    const TerminalLine bar = terminalLine(board.jobs()[0], t0, width);
    EXPECT_FALSE(bar.ended);
    EXPECT_LT(displayWidth(bar.text), width);
  }
  board.update({{first, done(file, 10)}}, t0 + 1s);
  const TerminalLine finished = terminalLine(board.jobs()[0], t0, 40);
  EXPECT_TRUE(finished.ended);
  EXPECT_EQ(finished.text, "01234567  done  10 B  0:01  " + file);

  JobBoard failed({first});
  failed.update({{first, ended("cancelled", "Download canceled by the user, who changed 心.")}},
                t0);
  EXPECT_EQ(terminalLine(failed.jobs()[0], t0, 20).text,
            "01234567  cancelled  0:00  Download canceled by the user, who changed 心.");
}

// Where each bracket of a line's bar stands, in columns from the line's start.
std::pair<std::size_t, std::size_t> barColumns(const std::string& line) {
  const std::size_t open = line.find('['), close = line.find(']');
  EXPECT_NE(close, std::string::npos) << line;
  if (close == std::string::npos) return {0, 0};
  return {displayWidth(line.substr(0, open)), displayWidth(line.substr(0, close))};
}

TEST(JobBoard, BarsOfSeveralJobsShareTheirColumns) {
  // Labels of any display width: wide characters count two columns, combining marks none.
  const std::vector<BarLine> lines = {
      {"abc", 25, "  25.0%  1.0 MiB / 4.0 MiB  -  1:15"},
      {"\xe6\x97\xa5\xe6\x9c\xac", 50, "  50.0%  10 B / 20 B  -  0:01"},  // two wide characters
      {"e\xcc\x81\xcc\x81x", 0, "  0.0%  0 B  1.2 MiB/s  12:00:00  cancelling"},
      {"", 100, ""},
  };
  for (std::size_t width : {20u, 60u, 80u, 200u}) {
    const auto laidOut = alignedBars(lines, width);
    ASSERT_EQ(laidOut.size(), lines.size());
    for (std::size_t i = 0; i < laidOut.size(); ++i) {
      EXPECT_LT(displayWidth(laidOut[i]), width) << laidOut[i];
      if (width < 80) continue;  // cut before the bar ends
      EXPECT_EQ(barColumns(laidOut[i]), barColumns(laidOut[0])) << width << ": " << laidOut[i];
      EXPECT_TRUE(laidOut[i].ends_with(lines[i].figures)) << laidOut[i];
    }
  }
  const auto wide = alignedBars(lines, 80);
  // The widest label takes 4 columns, the widest figures 44: a bar of 80 - 4 - 2 - 44 - 1 columns.
  EXPECT_EQ(barColumns(wide[0]), (std::pair<std::size_t, std::size_t>{6, 6 + 29 - 1}));
  EXPECT_EQ(wide[0].substr(0, 7), "abc   [");
  // The bar keeps 10 columns at least and takes 40 at most.
  EXPECT_EQ(barColumns(alignedBars(lines, 200)[0]).second, 6u + 39);
  EXPECT_EQ(barColumns(alignedBars(lines, 60)[0]).second, 6u + 9);
}

TEST(JobBoard, RunningJobsBarsLineUpWhateverTheirFigures) {
  const std::string third = "22222222222222222222222222222222";
  JobBoard board({first, second, third});
  const auto t0 = Clock::now();
  board.update({{first, running(1048576, 4 * 1048576, 25)},
                {second, done("/d/Clip.mp4", 10)},
                {third,
                 [] {
                   auto s = running(5, 10, 50);
                   s.Cancelling = true;
                   return s;
                 }()}},
               t0);
  // The widest figures, the cancelling job's, leave a bar of 29 columns to both.
  const auto lines = terminalLines(board.jobs(), t0 + 75s, 80);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "01234567  [" + std::string(6, '=') + ">" + std::string(20, ' ') +
                               "]  25.0%  1.0 MiB / 4.0 MiB  -  1:15");
  EXPECT_EQ(lines[1].text, "ffffffff  done  10 B  0:00  /d/Clip.mp4");
  EXPECT_EQ(lines[2].text, "22222222  [" + std::string(13, '=') + ">" + std::string(13, ' ') +
                               "]  50.0%  5 B / 10 B  -  1:15  cancelling");
  EXPECT_EQ(lines[2].tone, LineTone::warning);
  // One job alone has the room to itself.
  EXPECT_EQ(terminalLine(board.jobs()[0], t0 + 75s, 80).text,
            "01234567  [" + std::string(8, '=') + ">" + std::string(23, ' ') +
                "]  25.0%  1.0 MiB / 4.0 MiB  -  1:15");
}

}  // namespace
}  // namespace tavolin::cli
