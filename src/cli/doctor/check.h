#pragma once

// One check of the doctor's report, and the words it uses for what the browser shows.
//
// A check is printed as a status line, then what was found and the mend, indented below it:
//
//   problem  Google Chrome manifest: missing
//            /Users/me/Library/Application Support/Google/Chrome/NativeMessagingHosts/...
//            the browser reports "Native host not found"
//            mend: run install.command (tavolin-host install) from the unpacked package again

#include <string>
#include <string_view>
#include <vector>

namespace tavolin::cli {

struct Check {
  std::string name;  // what was checked: "Google Chrome manifest", "tool yt-dlp"
  bool ok = true;
  std::string summary;               // a few words for the status line: "missing", "2025.10.22"
  std::vector<std::string> details;  // what was found, a line each
  std::string mend;                  // for a problem: how to mend it
};

// The check as lines: "ok       <name>: <summary>" or "problem  <name>: <summary>", then each
// detail, the checks that failed only because this one did ("also <name>: <summary>", their own
// details and mends left out), and "mend: <mend>", indented by 9 blanks. A line break inside a
// piece (a host's standard error) starts another indented line; blank lines are left out.
std::vector<std::string> checkLines(const Check& check, const std::vector<Check>& folded = {});

// The summary and the details, a line each: what was found, as one text.
std::string findingsText(const Check& check);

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
