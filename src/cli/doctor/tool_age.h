#pragma once

// How old the installed yt-dlp is. Its version is its release date ("2025.10.22"), sometimes
// with a release number or a nightly build's time after it ("2025.10.22.1",
// "2025.10.22.123456"); sites change often, and a yt-dlp some months old stops working with them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// The age in days above which yt-dlp counts as too old.
inline constexpr std::int64_t maxToolAgeDays = 90;

struct CalendarDate {
  int year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to the month's last day
};

// The release date in the first line of a version text: the first "YYYY.MM.DD" (month and day of
// one or two digits) that no digit or "." comes before and no digit follows, and that is a date of
// the calendar. Any other text, of any bytes and any length, gives none; the scan is linear.
std::optional<CalendarDate> versionDate(std::string_view version);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysSinceEpoch(const CalendarDate& date);

// Today's local calendar date, as days since 1970-01-01.
std::int64_t localToday();

// The check of yt-dlp's age from the version line it told (its first line) and today (days since
// 1970-01-01): a problem when it is more than maxToolAgeDays old, mended by update-tools, run by
// the words nm ("tavolin-nm", or the installed program's path as one shell word). A version whose
// date cannot be read, or a date after today, is no problem.
Check toolAgeCheck(std::string_view versionLine, std::int64_t today, std::string_view nm);

// The version of the yt-dlp that the release package of this build ships (package/tools.lock,
// read by the build); empty where the build knew none.
extern const std::string_view packagedYtDlp;

// Whether the version line is of a later yt-dlp release than the version shipped: its date is
// later, or the date is the same and the release number after it ("2025.10.22.1", a nightly
// build's "2025.10.22.123456") is higher. False where either date cannot be read.
bool laterYtDlp(std::string_view versionLine, std::string_view shipped);

// Whether running install.command again would put an older yt-dlp back over the installed one,
// which told versionLine. install.command copies the package's yt-dlp over the installed one
// whatever their versions. The doctor does not see the package, but a package is installed with
// its own tavolin-nm, whose build knows the yt-dlp that its release ships (packagedYtDlp): an
// installed yt-dlp of a later release than that one came from update-tools, and a reinstall
// takes it back.
bool reinstallUndoesUpdate(std::string_view versionLine);

}  // namespace tavolin::cli
