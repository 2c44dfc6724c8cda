#pragma once

// One line of the doctor's report, and the words it uses for what the browser shows.

#include <string>
#include <string_view>
#include <vector>

namespace tavolin::cli {

struct Check {
  std::string name;  // what was checked: "Google Chrome manifest", "tool yt-dlp"
  bool ok = true;
  std::string detail;  // what was found
  std::string mend;    // for a problem: how to mend it
};

// "ok       <name>: <detail>" or "problem  <name>: <detail>; mend: <mend>", on one line: line
// breaks inside (a host's standard error) become " | ".
std::string checkLine(const Check& check);

// What the browser tells the extension, and so the user, when a check fails.
inline constexpr std::string_view notFoundSymptom = "the browser reports \"Native host not found\"";
inline constexpr std::string_view exitedSymptom = "the browser reports \"Native host has exited\"";
inline constexpr std::string_view forbiddenSymptom =
    "the browser reports \"Access to the specified native messaging host is forbidden\"";

inline constexpr std::string_view reinstallMend =
    "run install.command (tavolin-host install) from the unpacked package again";

// The pieces joined with "; ".
std::string joinFindings(const std::vector<std::string>& findings);

}  // namespace tavolin::cli
