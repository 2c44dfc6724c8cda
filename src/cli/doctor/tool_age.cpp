#include "cli/doctor/tool_age.h"

#include <time.h>

#include <utility>

#include "cli/display/program_output.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t maxShownVersion = 100;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned lastDayOf(int year, unsigned month) {
  constexpr unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads one to two digits at text[at], moving at past them; none when no digit is there.
std::optional<unsigned> smallNumber(std::string_view text, std::size_t& at) {
  if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
  unsigned value = static_cast<unsigned>(text[at++] - '0');
  if (at < text.size() && isDigit(text[at]))
    value = value * 10 + static_cast<unsigned>(text[at++] - '0');
  return value;
}

// The date "YYYY.M[M].D[D]" starting at text[start], with no digit after it.
std::optional<CalendarDate> dateAt(std::string_view text, std::size_t start) {
  if (text.size() - start < 8) return std::nullopt;
  int year = 0;
  for (std::size_t i = start; i < start + 4; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    year = year * 10 + (text[i] - '0');
  }
  std::size_t at = start + 4;
  if (text[at++] != '.') return std::nullopt;
  auto month = smallNumber(text, at);
  if (!month || at >= text.size() || text[at++] != '.') return std::nullopt;
  auto day = smallNumber(text, at);
  if (!day || (at < text.size() && isDigit(text[at]))) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > lastDayOf(year, *month)) return std::nullopt;
  return CalendarDate{year, *month, *day};
}

// The release number after the date that starts at line[start], 0 where there is none: the
// digits after its "." (at most 18 of them).
std::uint64_t releaseNumber(std::string_view line, std::size_t start) {
  std::size_t at = start + 4;  // the year's digits
  for (int dots = 0; at < line.size() && dots < 2; ++at) dots += line[at] == '.' ? 1 : 0;
  while (at < line.size() && isDigit(line[at])) ++at;  // the day's digits
  if (at + 1 >= line.size() || line[at] != '.' || !isDigit(line[at + 1])) return 0;
  std::uint64_t number = 0;
  for (std::size_t digits = 0; ++at < line.size() && isDigit(line[at]) && digits < 18; ++digits)
    number = number * 10 + static_cast<std::uint64_t>(line[at] - '0');
  return number;
}

struct Release {
  std::int64_t day;
  std::uint64_t number;
};

// Where the date versionDate reads starts in line, and the date.
std::optional<std::pair<std::size_t, CalendarDate>> findDate(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isDigit(line[i])) continue;
    if (i > 0 && (isDigit(line[i - 1]) || line[i - 1] == '.')) continue;
    if (auto date = dateAt(line, i)) return std::pair{i, *date};
  }
  return std::nullopt;
}

// The release a version line names: its date and the release number after it.
std::optional<Release> releaseOf(std::string_view version) {
  const std::string_view line = firstLineOf(version);
  const auto found = findDate(line);
  if (!found) return std::nullopt;
  return Release{daysSinceEpoch(found->second), releaseNumber(line, found->first)};
}

std::string dayCount(std::int64_t days) {
  return joinText({std::to_string(days), days == 1 ? " day" : " days"});
}

}  // namespace

std::optional<CalendarDate> versionDate(std::string_view version) {
  const auto found = findDate(firstLineOf(version));
  if (!found) return std::nullopt;
  return found->second;
}

#ifndef TAVOLIN_PACKAGED_YT_DLP
#define TAVOLIN_PACKAGED_YT_DLP ""
#endif
const std::string_view packagedYtDlp = TAVOLIN_PACKAGED_YT_DLP;

bool laterYtDlp(std::string_view versionLine, std::string_view shipped) {
  const auto installed = releaseOf(versionLine);
  const auto packaged = releaseOf(shipped);
  if (!installed || !packaged) return false;
  if (installed->day != packaged->day) return installed->day > packaged->day;
  return installed->number > packaged->number;
}

bool reinstallUndoesUpdate(std::string_view versionLine) {
  return laterYtDlp(versionLine, packagedYtDlp);
}

std::int64_t daysSinceEpoch(const CalendarDate& date) {
  // Days from the civil date, counting in 400-year eras that start on 1 March.
  const std::int64_t year = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t month = date.month;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t localToday() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return static_cast<std::int64_t>(now / 86400);
  return daysSinceEpoch({local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)});
}

Check toolAgeCheck(std::string_view versionLine, std::int64_t today, std::string_view nm) {
  Check check;
  check.name = "yt-dlp age";
  const std::string version = shownLine(firstLineOf(versionLine), maxShownVersion);
  const auto date = versionDate(version);
  if (!date) {
    check.summary = version.empty()
                        ? "yt-dlp told no version"
                        : joinText({"the date of yt-dlp ", quoted(version), " cannot be read"});
    check.details = {"its age is not judged"};
    return check;
  }
  const std::int64_t age = today - daysSinceEpoch(*date);
  if (age < 0) {
    check.summary = joinText({"yt-dlp ", version, " is dated after today"});
    return check;
  }
  check.summary = joinText({"yt-dlp ", version, " is ", dayCount(age), " old"});
  if (age > maxToolAgeDays) {
    check.ok = false;
    check.details = {"sites change often, and old yt-dlp versions stop working with them",
                     joinText({"a yt-dlp more than ", std::to_string(maxToolAgeDays),
                               " days old may fail to download from some sites"})};
    check.mend = joinText({"run this in Terminal:", commandLine(joinText({nm, " update-tools"}))});
  }
  return check;
}

}  // namespace tavolin::cli
