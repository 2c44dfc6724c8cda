#include "cli/display/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/display/progress_bar.h"

namespace tavolin::cli {
namespace {

TEST(Units, SizesSpeedsAndTimesForPeople) {
  struct Case {
    std::string shown, expected;
  } cases[] = {
      {formatBytes(-5), "0 B"},
      {formatBytes(0), "0 B"},
      {formatBytes(1023), "1023 B"},
      {formatBytes(1024), "1.0 KiB"},
      {formatBytes(1536), "1.5 KiB"},
      {formatBytes(1048524), "1023.9 KiB"},
      {formatBytes(1048575), "1.0 MiB"},  // not "1024.0 KiB"
      {formatBytes(10 * 1048576 + 104858), "10.1 MiB"},
      {formatBytes(std::numeric_limits<std::int64_t>::max()), "8192.0 PiB"},
      {formatSpeed(2.5 * 1048576), "2.5 MiB/s"},
      {formatSpeed(-1), "-"},
      {formatSpeed(std::nan("")), "-"},
      {formatSpeed(1e300), "7993.6 PiB/s"},
      {formatElapsed(-3), "0:00"},
      {formatElapsed(59), "0:59"},
      {formatElapsed(61), "1:01"},
      {formatElapsed(3600 + 2 * 60 + 3), "1:02:03"},
      {formatPercent(42), "42.0%"},
      {formatPercent(33.333), "33.3%"},
      {formatPercent(250), "100.0%"},
      {formatPercent(-1), "0.0%"},
      {formatPercent(std::nan("")), "0.0%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

TEST(Units, BarsFillInProportion) {
  struct Case {
    double percent;
    std::size_t width;
    std::string bar;
  } cases[] = {
      {0, 12, "[          ]"},  {9.9, 12, "[          ]"},          {10, 12, "[=>        ]"},
      {55, 12, "[=====>    ]"}, {100, 12, "[==========]"},          {150, 12, "[==========]"},
      {-3, 12, "[          ]"}, {std::nan(""), 12, "[          ]"}, {50, 0, "[ ]"},
      {100, 3, "[=]"},
  };
  for (const auto& c : cases) EXPECT_EQ(progressBar(c.percent, c.width), c.bar) << c.percent;
}

}  // namespace
}  // namespace tavolin::cli
