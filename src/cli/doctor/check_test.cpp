#include "cli/doctor/check.h"

#include <gtest/gtest.h>

#include "cli/text.h"

namespace tavolin::cli {
namespace {

using Lines = std::vector<std::string>;

const std::string app = "/Users/me/Library/Application Support/TavolinVideoDownloader";
const std::string ffprobe = app + "/bin/ffprobe";

Check notExecutable() {
  Check check;
  check.name = "tool ffprobe";
  check.ok = false;
  check.summary = "not executable";
  check.details = {ffprobe + " is not executable (mode 0644)",
                   "the host falls back to /usr/bin/ffprobe"};
  check.mend = joinText(
      {"run this in Terminal:", commandLine("chmod 700 '" + ffprobe + "'"), "or ", reinstallMend});
  return check;
}

TEST(CheckLines, WrapToTheWidthWithEachPathAndCommandOnALineOfItsOwn) {
  const std::string nm = "\"" + app + "/tavolin-nm\"";
  struct Case {
    std::string label;
    Check check;
    std::vector<Check> folded;
    ReportLayout layout;
    Lines lines;
  } cases[] = {
      {"80 columns",
       notExecutable(),
       {},
       {80, ""},
       {"problem  tool ffprobe: not executable", "         " + ffprobe,
        "         is not executable (mode 0644)",
        "         the host falls back to /usr/bin/ffprobe",
        "         mend: run this in Terminal:", "           chmod 700 '" + ffprobe + "'",
        "         or run install.command (tavolin-host install) from the unpacked package",
        "         again"}},
      {"40 columns",
       notExecutable(),
       {},
       {40, ""},
       {"problem  tool ffprobe: not executable", "         " + ffprobe,
        "         is not executable (mode 0644)", "         the host falls back to",
        "         /usr/bin/ffprobe", "         mend: run this in Terminal:",
        "           chmod 700 '" + ffprobe + "'", "         or run install.command",
        "         (tavolin-host install) from the", "         unpacked package again"}},
      {"a reinstall that would put an older yt-dlp back",
       notExecutable(),
       {},
       {80, nm + " update-tools"},
       {"problem  tool ffprobe: not executable", "         " + ffprobe,
        "         is not executable (mode 0644)",
        "         the host falls back to /usr/bin/ffprobe",
        "         mend: run this in Terminal:", "           chmod 700 '" + ffprobe + "'",
        "         or run install.command (tavolin-host install) from the unpacked package",
        "         again; that puts back the package's older yt-dlp, so then run this in",
        "         Terminal:", "           " + nm + " update-tools"}},
      {"what followed the reinstall goes on below the command",
       {"round trip",
        false,
        "the host does not answer",
        {},
        joinText({reinstallMend, "; if it persists, send this report to support"})},
       {},
       {80, "tavolin-nm update-tools"},
       {"problem  round trip: the host does not answer",
        "         mend: run install.command (tavolin-host install) from the unpacked",
        "         package again; that puts back the package's older yt-dlp, so then run",
        "         this in Terminal:", "           tavolin-nm update-tools",
        "         if it persists, send this report to support"}},
      {"a long status line, the checks folded into it and a host's standard error",
       {"application folder",
        false,
        "missing: nothing is installed, and nothing of it can be found anywhere on this Mac",
        {"no reply; the host: exit status 6, standard error:\n    dyld: Library not loaded\n\n"},
        std::string(reinstallMend)},
       {{"Google Chrome manifest", false, "missing", {"not shown"}, "not shown"},
        {"round trip", false, "the host is missing", {}, ""}},
       {80, ""},
       {"problem  application folder: missing: nothing is installed, and nothing of it",
        "         can be found anywhere on this Mac",
        "         no reply; the host: exit status 6, standard error:",
        "         dyld: Library not loaded", "         also Google Chrome manifest: missing",
        "         also round trip: the host is missing",
        "         mend: run install.command (tavolin-host install) from the unpacked",
        "         package again"}},
      {"a check that passed shows no mend",
       {"tool yt-dlp", true, "2025.10.22", {app + "/bin/yt-dlp"}, "not shown"},
       {},
       {40, "tavolin-nm update-tools"},
       {"ok       tool yt-dlp: 2025.10.22", "         " + app + "/bin/yt-dlp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(checkLines(c.check, c.folded, c.layout), c.lines);
  }
}

TEST(CheckLines, ReportLinesGoOnIndentedBelow) {
  EXPECT_EQ(reportLines("tavolin-nm doctor: " + app, {80, ""}),
            (Lines{"tavolin-nm doctor: " + app}));
  EXPECT_EQ(reportLines("tavolin-nm doctor: " + app, {40, ""}),
            (Lines{"tavolin-nm doctor:", "         " + app}));
  EXPECT_EQ(reportLines("1 of 12 checks found problems (7 more fail because of it)", {40, ""}),
            (Lines{"1 of 12 checks found problems (7 more", "         fail because of it)"}));
}

}  // namespace
}  // namespace tavolin::cli
