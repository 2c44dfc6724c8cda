#include "download/job_number.h"

#include <time.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/environment.h"

namespace tavolin {
namespace {

TEST(JobNumberTest, LocalDateAndTenDigitsOfNanoseconds) {
  struct Case {
    const char* tz;
    std::time_t seconds;
    std::uint64_t nanoseconds;
    const char* expected;
  } cases[] = {
      {"UTC0", 0, 0, "19700101-0000000000"},
      {"UTC0", 1700000000, 1700000000123456789ULL, "20231114-0123456789"},
      {"UTC0", 1700000000, 42, "20231114-0000000042"},
      {"UTC0", 1700000000, UINT64_MAX, "20231114-3709551615"},
      {"UTC0", -1, 0, "19691231-0000000000"},
      // 2023-11-14 22:13:20 UTC is already the next day east of Greenwich.
      {"JST-9", 1700000000, 0, "20231115-0000000000"},
      {"EST5", 1700000000, 0, "20231114-0000000000"},
      // 2023-06-30 22:30 UTC: summer time moves the date on, standard time does not.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1688164200, 9'999'999'999ULL, "20230701-9999999999"},
      {"CET-1", 1688164200, 10'000'000'000ULL, "20230630-0000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
    testing::ScopedEnvironment tz("TZ", c.tz);
    auto number = jobNumber(c.seconds, c.nanoseconds);
    ASSERT_TRUE(number.ok()) << number.error().message();
    EXPECT_EQ(number.value(), c.expected);
  }
}

TEST(JobNumberTest, CurrentNumberCarriesTodaysLocalDate) {
  testing::ScopedEnvironment tz("TZ", "JST-9");
  auto today = [] {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return std::string(text);
  };
  const std::string before = today();
  auto number = currentJobNumber();
  const std::string after = today();
  ASSERT_TRUE(number.ok()) << number.error().message();
  ASSERT_EQ(number.value().size(), 19u) << number.value();
  const std::string date = number.value().substr(0, 8);
  EXPECT_TRUE(date == before || date == after) << number.value();
  EXPECT_EQ(number.value()[8], '-');
  EXPECT_EQ(number.value().find_first_not_of("0123456789", 9), std::string::npos);
}

}  // namespace
}  // namespace tavolin
