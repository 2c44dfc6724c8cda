#include "download/job_number.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "platform/system_error.h"

namespace tavolin {

Result<std::string> jobNumber(std::time_t seconds, std::uint64_t nanoseconds) {
  // localtime_r need not look at TZ again by itself; tzset makes it.
  ::tzset();
  std::tm local{};
  errno = 0;
  if (::localtime_r(&seconds, &local) == nullptr)
    return systemError("localtime_r", "", errno != 0 ? errno : EOVERFLOW);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%010llu", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, static_cast<unsigned long long>(nanoseconds % 10'000'000'000ULL));
  return std::string(text);
}

Result<std::string> currentJobNumber() {
  timespec date{}, clock{};
  if (::clock_gettime(CLOCK_REALTIME, &date) != 0 || ::clock_gettime(CLOCK_REALTIME, &clock) != 0)
    return systemError("clock_gettime", "", errno);
  // Taken as unsigned: a clock before 1970 wraps around rather than going negative.
  const std::uint64_t nanoseconds = static_cast<std::uint64_t>(clock.tv_sec) * 1'000'000'000ULL +
                                    static_cast<std::uint64_t>(clock.tv_nsec);
  return jobNumber(date.tv_sec, nanoseconds);
}

}  // namespace tavolin
