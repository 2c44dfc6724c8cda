#pragma once

// One check of the doctor's report, and the words it uses for what the browser shows.
//
// A check is printed as a status line, then what was found and the mend, indented below it and
// wrapped to the terminal's width, each path and each command on a line of its own:
//
//   problem  tool ffprobe: not executable
//            /Users/me/Library/Application Support/TavolinVideoDownloader/bin/ffprobe
//            is not executable (mode 0644)
//            the host falls back to /usr/bin/ffprobe
//            mend: run this in Terminal:
//              chmod 700 '/Users/me/Library/Application Support/.../bin/ffprobe'
//            or run install.command (tavolin-host install) from the unpacked package
//            again

#include <cstddef>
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

// How the report is printed.
struct ReportLayout {
  // The terminal's width in columns (Console::width): the lines are wrapped to it.
  std::size_t width = 80;
  // The command that brings yt-dlp up to date, where running install.command again would put an
  // older yt-dlp back over the installed one (reinstallUndoesUpdate in cli/doctor/tool_age.h);
  // empty where it would not. A mend with reinstallMend in it says to run it afterwards.
  std::string updateAgain;
};

// The check as lines: "ok       <name>: <summary>" or "problem  <name>: <summary>", then each
// detail, the checks that failed only because this one did ("also <name>: <summary>", their own
// details and mends left out), and "mend: <mend>", indented by 9 blanks. A line break inside a
// piece (a host's standard error) starts another indented line; blank lines are left out. Each
// line is wrapped to layout.width (wrapText, cli/display/wrap_text.h), its continuations indented
// by 9 blanks as well, except a line of a piece that begins with a tab (commandLine): that one is
// printed whole, indented by 11 blanks, however wide.
std::vector<std::string> checkLines(const Check& check, const std::vector<Check>& folded = {},
                                    const ReportLayout& layout = {});

// A line of the report outside the checks (the heading, the verdict), wrapped to layout.width
// with its continuations indented by 9 blanks.
std::vector<std::string> reportLines(std::string_view text, const ReportLayout& layout);

// command as a line of its own inside a detail or a mend: "\n\t<command>\n", printed whole on a
// line of its own, as the user is to type it in Terminal. Used as in
// joinText({"run this in Terminal:", commandLine("tavolin-nm update-tools")}).
std::string commandLine(std::string_view command);

// The summary and the details, a line each: what was found, as one text.
std::string findingsText(const Check& check);

// What the browser tells the extension, and so the user, when a check fails: Chromium's own
// words (chrome.runtime.lastError.message), as tests/browser reads them with each fault planted.
//
// The browser does not look further than a manifest that cannot be read or parsed, names no
// host that exists at its absolute "path", or lists an origin that is no extension's.
inline constexpr std::string_view notFoundSymptom =
    "the browser reports \"Specified native messaging host not found.\"";
// A host the browser started ends without a reply: the browser tells its end, or, when the host
// was gone before the request was written to it, the broken pipe.
inline constexpr std::string_view exitedSymptom =
    "the browser reports \"Native host has exited.\" or \"Error when communicating with the "
    "native messaging host.\"";
// The file at "path" exists but cannot be run (not executable, a folder, not a program for this
// system). Chromium on Linux forks before it executes the file, so the failure reads as a host
// that ended; Chrome on macOS starts hosts with posix_spawn, which fails at once.
inline constexpr std::string_view notStartedSymptom =
    "the browser reports \"Native host has exited.\" or \"Error when communicating with the "
    "native messaging host.\" (Chrome on macOS may say \"Failed to start native messaging "
    "host.\")";
inline constexpr std::string_view forbiddenSymptom =
    "the browser reports \"Access to the specified native messaging host is forbidden.\"";

// The mend that installs everything anew. Where that would put an older yt-dlp back
// (ReportLayout::updateAgain), the report adds the step that updates it again right after it.
inline constexpr std::string_view reinstallMend =
    "run install.command (tavolin-host install) from the unpacked package again";

// The pieces joined with "; ".
std::string joinFindings(const std::vector<std::string>& findings);

}  // namespace tavolin::cli
