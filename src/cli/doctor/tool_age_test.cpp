#include "cli/doctor/tool_age.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;

std::string dateText(const std::optional<CalendarDate>& date) {
  if (!date) return "none";
  return std::to_string(date->year) + "-" + std::to_string(date->month) + "-" +
         std::to_string(date->day);
}

TEST(ToolAge, VersionDatesAreReadFromTheFirstLine) {
  struct Case {
    std::string version;
    std::string date;  // "none" where no date can be read
  } cases[] = {
      {"2025.10.22", "2025-10-22"},
      {"2025.10.22\n", "2025-10-22"},
      {"2025.10.22.1", "2025-10-22"},
      {"2025.10.22.123456", "2025-10-22"},
      {"2025.10.22.232803.dev0\r\n", "2025-10-22"},
      {"2021.6.9", "2021-6-9"},
      {"  2025.01.02  ", "2025-1-2"},
      {"yt-dlp 2025.01.02 (stable)", "2025-1-2"},
      {"stable@2025.01.02", "2025-1-2"},
      {"2024.02.29", "2024-2-29"},
      {"2000.02.29", "2000-2-29"},
      // Not dates of the calendar.
      {"2023.02.29", "none"},
      {"1900.02.29", "none"},
      {"2025.13.01", "none"},
      {"2025.00.10", "none"},
      {"2025.04.31", "none"},
      {"2025.04.00", "none"},
      // Not the form: digits run on, or the date is a piece of a longer number.
      {"2025.10.223", "none"},
      {"2025.100.22", "none"},
      {"12025.10.22", "none"},
      {"1.2025.10.22", "none"},
      {"2025-10-22", "none"},
      {"2025.10", "none"},
      {"2025.10.", "none"},
      {"2025..22", "none"},
      {"", "none"},
      {"unknown", "none"},
      // A later line is not the version.
      {"version?\n2025.10.22", "none"},
      // A date after a false start on the same line.
      {"2025.10.223 2024.01.05", "2024-1-5"},
      {std::string("\0\xff\x80 2025.03.04", 14), "2025-3-4"},
  };
  for (const auto& c : cases) EXPECT_EQ(dateText(versionDate(c.version)), c.date) << c.version;
}

TEST(ToolAge, HostileVersionsEndInTime) {
  // Long runs of what almost makes a date: each must be looked at once, not again and again.
  std::string almost;
  for (int i = 0; i < 200000; ++i) almost += "2025.1.";
  EXPECT_FALSE(versionDate(almost));
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  (void)versionDate(bytes);  // any answer, no crash
  EXPECT_EQ(dateText(versionDate(std::string(1 << 20, '9') + " 2025.01.02")), "2025-1-2");
}

TEST(ToolAge, DaysSinceEpochCountTheCalendar) {
  EXPECT_EQ(daysSinceEpoch({1970, 1, 1}), 0);
  EXPECT_EQ(daysSinceEpoch({1969, 12, 31}), -1);
  EXPECT_EQ(daysSinceEpoch({2000, 3, 1}), 11017);
  EXPECT_EQ(daysSinceEpoch({2024, 3, 1}) - daysSinceEpoch({2024, 2, 28}), 2);
  EXPECT_EQ(daysSinceEpoch({2025, 3, 1}) - daysSinceEpoch({2025, 2, 28}), 1);
  EXPECT_EQ(daysSinceEpoch({2025, 10, 22}), 20383);
  EXPECT_EQ(daysSinceEpoch({0, 1, 1}), -719528);
}

TEST(ToolAge, OlderThanNinetyDaysIsAProblem) {
  const std::int64_t released = daysSinceEpoch({2025, 1, 2});
  struct Case {
    std::string version;
    std::int64_t today;
    bool ok;
    std::string summary;
  } cases[] = {
      {"2025.01.02", released + 120, false, "yt-dlp 2025.01.02 is 120 days old"},
      {"2025.01.02.123456\n", released + 91, false, "yt-dlp 2025.01.02.123456 is 91 days old"},
      {"2025.01.02", released + 90, true, "yt-dlp 2025.01.02 is 90 days old"},
      {"2025.01.02.1", released + 1, true, "yt-dlp 2025.01.02.1 is 1 day old"},
      {"2025.01.02", released, true, "yt-dlp 2025.01.02 is 0 days old"},
      {"2025.01.02", released - 3, true, "yt-dlp 2025.01.02 is dated after today"},
      {"nightly", released, true, "the date of yt-dlp \"nightly\" cannot be read"},
      {"", released, true, "yt-dlp told no version"},
      {"2025.01.02\x1b[31m", released + 200, false, "yt-dlp 2025.01.02?[31m is 200 days old"},
  };
  for (const auto& c : cases) {
    const Check check = toolAgeCheck(c.version, c.today, "\"/opt/my tools/tavolin-nm\"");
    EXPECT_EQ(check.ok, c.ok) << c.version;
    EXPECT_EQ(check.summary, c.summary) << c.version;
    EXPECT_EQ(check.mend,
              c.ok ? "" : "run this in Terminal:\n\t\"/opt/my tools/tavolin-nm\" update-tools\n")
        << c.version;
    if (!c.ok) {
      ASSERT_FALSE(check.details.empty());
      EXPECT_EQ(check.details[0],
                "sites change often, and old yt-dlp versions stop working with them");
    }
  }
}

TEST(ToolAge, ALaterReleaseHasALaterDateOrALaterNumberThatDay) {
  struct Case {
    std::string installed;
    std::string shipped;
    bool later;
  } cases[] = {
      {"2026.12.20", "2026.10.26", true},
      {"2026.10.26", "2026.10.26", false},
      {"2023.03.04", "2026.10.26", false},
      {"2026.10.26.1", "2026.10.26", true},
      {"2026.10.26", "2026.10.26.1", false},
      {"2026.10.26.123456", "2026.10.26.2", true},  // a nightly build's time
      {"2026.10.26.01", "2026.10.26.1", false},
      {"2026.1.5", "2025.12.31", true},  // one-digit month and day, compared as dates
      {"2026.10.26.99999999999999999999999999", "2026.10.26.1", true},
      {"yt-dlp 2026.12.20 (nightly)", "2026.10.26", true},
      {"2026.10.26\n2099.01.01", "2026.10.26", false},  // the first line only
      {"nightly", "2026.10.26", false},
      {"2099.01.01", "", false},
      {"2099.01.01", "PLACEHOLDER", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(laterYtDlp(c.installed, c.shipped), c.later) << c.installed << " " << c.shipped;
}

// The version the build was given is the one package/tools.lock pins for the release.
TEST(ToolAge, TheBuildKnowsTheYtDlpTheReleasePackageShips) {
  const std::string lock = testing::readText(TAVOLIN_SOURCE_DIR "/package/tools.lock");
  std::string pinned;
  for (std::size_t at = 0; at < lock.size();) {
    const std::size_t end = std::min(lock.find('\n', at), lock.size());
    const std::string line = lock.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("yt-dlp ")) continue;
    const std::size_t start = line.find_first_not_of(' ', 6);
    pinned = line.substr(start, line.find(' ', start) - start);
  }
  ASSERT_FALSE(pinned.empty());
  EXPECT_EQ(packagedYtDlp, pinned);
  EXPECT_TRUE(versionDate(packagedYtDlp)) << packagedYtDlp;
  EXPECT_FALSE(reinstallUndoesUpdate(packagedYtDlp));
  EXPECT_TRUE(reinstallUndoesUpdate(std::string(packagedYtDlp) + ".1"));
  EXPECT_TRUE(reinstallUndoesUpdate("2999.01.01"));
  EXPECT_FALSE(reinstallUndoesUpdate("2020.01.01"));
}

}  // namespace
}  // namespace tavolin::cli
