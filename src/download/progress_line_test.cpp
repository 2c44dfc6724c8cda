#include "download/progress_line.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

constexpr std::int64_t maxCount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minCount = std::numeric_limits<std::int64_t>::min();

TEST(ProgressLineTest, OnlyThePrefixMakesAProgressLine) {
  EXPECT_TRUE(isProgressLine("DB_PROGRESS 1 2 3\n"));
  EXPECT_TRUE(isProgressLine("DB_PROGRESS "));
  EXPECT_FALSE(isProgressLine("DB_PROGRESS\t1 2 3\n"));
  EXPECT_FALSE(isProgressLine(" DB_PROGRESS 1 2 3"));
  EXPECT_FALSE(isProgressLine("db_progress 1 2 3"));
  EXPECT_FALSE(isProgressLine("[download] Destination: video.mp4\n"));
}

TEST(ProgressLineTest, Counts) {
  struct Case {
    std::string field;
    std::int64_t count;
  } cases[] = {
      {"0", 0},
      {"45677", 45677},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"9223372036854775807", maxCount},
      {"9223372036854775808", maxCount},
      {"99999999999999999999999999", maxCount},
      {"-9223372036854775808", minCount},
      {"-9223372036854775809", minCount},
      {"-0", 0},
      {"NA", 0},
      {"1500.0", 0},
      {"39550186.666666664", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"1e3", 0},
      {"0x10", 0},
      {"1_000", 0},
      {"12a", 0},
      {"99999999999999999999x", 0},
      {"\xd9\xa1", 0},  // an Arabic-Indic digit
  };
  for (const auto& c : cases) EXPECT_EQ(parseCount(c.field), c.count) << c.field;
}

TEST(ProgressLineTest, LinesUpdateTheRunningStatus) {
  struct Case {
    std::string line;
    std::int64_t downloaded, total;
    double progress;
  } cases[] = {
      {"DB_PROGRESS 31744 45677 NA\n", 31744, 45677, 31744 * 100.0 / 45677},
      {"DB_PROGRESS 500 NA 1000\n", 500, 1000, 50},  // the estimate stands in
      {"DB_PROGRESS 375 NA 1500.0\n", 375, 0, 7},    // a fraction counts as 0
      {"DB_PROGRESS 500 NA NA\n", 500, 0, 7},        // no total: progress stays
      {"DB_PROGRESS 500 0 1000", 500, 1000, 50},
      {"DB_PROGRESS 500 -3 1000", 500, 1000, 50},
      {"DB_PROGRESS 500 -3 -4", 500, -4, 7},  // stored although below 1
      {"DB_PROGRESS 1500 1000 NA\n", 1500, 1000, 100},
      {"DB_PROGRESS -500 1000 NA\n", -500, 1000, -50},  // no lower bound
      {"DB_PROGRESS 9223372036854775807 1 NA", maxCount, 1, 100},
      {"DB_PROGRESS 1 99999999999999999999 NA", 1, maxCount, 100.0 / 9223372036854775807.0},
      {"DB_PROGRESS \t 250\r\n1000 \xe2\x80\x83 NA  \n", 250, 1000, 25},  // any white space
      {"DB_PROGRESS 250 1000 NA\xc2\xa0", 250, 1000, 25},                 // U+00A0 too
  };
  for (const auto& c : cases) {
    downloadStatus running;
    running.State = "running";
    running.Progress = 7;
    applyProgressLine(c.line, running);
    EXPECT_EQ(running.DownloadedBytes, c.downloaded) << c.line;
    EXPECT_EQ(running.TotalBytes, c.total) << c.line;
    EXPECT_DOUBLE_EQ(running.Progress, c.progress) << c.line;
    EXPECT_EQ(running.State, "running");
  }
}

TEST(ProgressLineTest, LinesWithoutExactlyFourFieldsChangeNothing) {
  for (const char* line : {"DB_PROGRESS 500 1000\n", "DB_PROGRESS 500 1000 NA 7\n", "DB_PROGRESS\n",
                           "DB_PROGRESS ", "DB_PROGRESS 500 1000 NA\xc2\xa0x",
                           "DB_PROGRESS 500\xe2\x80\x8b"
                           "1000 NA"}) {
    downloadStatus running;
    running.DownloadedBytes = 1;
    running.TotalBytes = 2;
    running.Progress = 50;
    applyProgressLine(line, running);
    EXPECT_EQ(running.DownloadedBytes, 1) << line;
    EXPECT_EQ(running.TotalBytes, 2) << line;
    EXPECT_EQ(running.Progress, 50) << line;
  }
}

}  // namespace
}  // namespace tavolin
