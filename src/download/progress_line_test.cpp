#include "download/progress_line.h"

#include <cstdint>
#include <limits>
#include <optional>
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

TEST(ProgressLineTest, LinesOfBothShapesAreRead) {
  using Fragments = std::optional<std::int64_t>;
  struct Case {
    std::string line;
    std::int64_t downloaded, total, estimate;
    Fragments done, fragments;
    std::string file;
  } cases[] = {
      {"DB_PROGRESS 31744 45677 NA\n", 31744, 45677, 0, {}, {}, ""},
      {"DB_PROGRESS 375 NA 1500.0\n", 375, 0, 0, {}, {}, ""},  // a fraction counts as 0
      {"DB_PROGRESS 31744 45677 NA NA NA video.mp4\n", 31744, 45677, 0, {}, {}, "video.mp4"},
      {"DB_PROGRESS 1024 NA 2926032 0 4 video.mp4\n", 1024, 0, 2926032, 0, 4, "video.mp4"},
      {"DB_PROGRESS 9396 NA 23490 3 5 video.f1.m4a", 9396, 0, 23490, 3, 5, "video.f1.m4a"},
      // The name runs to the end of the line, its own spaces kept.
      {"DB_PROGRESS 1 2 NA NA NA /Users/me/My Videos/video.mp4 \r\n",
       1,
       2,
       0,
       {},
       {},
       "/Users/me/My Videos/video.mp4"},
      {"DB_PROGRESS 1 2 NA 1 x", 1, 2, 0, 1, {}, ""},  // six fields: no name
      {"DB_PROGRESS \t 250\r\n1000 \xe2\x80\x83 NA  \n", 250, 1000, 0, {}, {}, ""},
      {"DB_PROGRESS 250 1000 NA\xc2\xa0", 250, 1000, 0, {}, {}, ""},  // U+00A0 too
      {"DB_PROGRESS -5 99999999999999999999 NA -1 +3 a\xc2\xa0"
       "b\xc2\xa0",
       -5, maxCount, 0, -1, 3,
       "a\xc2\xa0"
       "b"},
  };
  for (const auto& c : cases) {
    const auto reading = readProgressLine(c.line);
    ASSERT_TRUE(reading) << c.line;
    EXPECT_EQ(reading->downloaded, c.downloaded) << c.line;
    EXPECT_EQ(reading->total, c.total) << c.line;
    EXPECT_EQ(reading->estimate, c.estimate) << c.line;
    EXPECT_EQ(reading->fragmentsDone, c.done) << c.line;
    EXPECT_EQ(reading->fragments, c.fragments) << c.line;
    EXPECT_EQ(reading->file, c.file) << c.line;
  }
}

TEST(ProgressLineTest, LinesOfOtherShapesAreNotRead) {
  for (const char* line : {"DB_PROGRESS 500 1000\n", "DB_PROGRESS 500 1000 NA 7\n", "DB_PROGRESS\n",
                           "DB_PROGRESS ", "DB_PROGRESS 500 1000 NA\xc2\xa0x",
                           "DB_PROGRESS 500\xe2\x80\x8b"
                           "1000 NA"}) {
    EXPECT_FALSE(readProgressLine(line)) << line;
  }
}

}  // namespace
}  // namespace tavolin
