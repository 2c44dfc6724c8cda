#include "cli/doctor/tool_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/folders.h"
#include "base/path.h"
#include "cli/doctor/file_checks.h"
#include "cli/doctor/tool_architecture.h"
#include "cli/session/host_environment.h"
#include "cli/text.h"
#include "download/find_tool.h"
#include "platform/file.h"
#include "platform/run_command.h"
#include "platform/seams.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t maxVersionOutput = 4096;

// The version a tool tells: its first line, without ffmpeg's copyright notice.
std::string versionLine(std::string_view text) {
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  line = line.substr(0, line.find(" Copyright"));
  return std::string(line.substr(0, 100));
}

// What the host uses when the tool folder lacks the tool, started by the browser: with launchd's
// PATH, not this terminal's.
std::string fallback(const std::string& applicationFolder, std::string_view name) {
  auto found = findTool(applicationFolder, name, launchdPath);
  if (found.ok()) return joinText({"the host falls back to ", found.value()});
  return joinText({"downloads fail with \"", found.error().message(), "\""});
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool refusesCpuType(std::string_view text) {
  if (containsIgnoringCase(text, "bad CPU type")) return true;
#ifdef EBADARCH
  // The system's own words for the error, should they ever differ from the ones above.
  return containsIgnoringCase(text, std::generic_category().message(EBADARCH));
#else
  return false;
#endif
}

}  // namespace

ToolFault toolFault(std::string_view startError, std::string_view output, int exitStatus) {
  if (!startError.empty())
    return refusesCpuType(startError) ? ToolFault::needsRosetta : ToolFault::unknown;
  if (exitStatus != 0 && refusesCpuType(output)) return ToolFault::needsRosetta;
  return ToolFault::unknown;
}

Check checkTool(const std::string& applicationFolder, std::string_view name) {
  Check check;
  check.name = joinText({"tool ", name});
  const std::string path = joinPath({toolFolderOf(applicationFolder), name});
  auto status = fileStatusIfAny(path);
  check.ok = false;
  check.mend = std::string(reinstallMend);
  if (!status) {
    // A link whose target is gone is there, but leads nowhere.
    auto link = linkStatus(path);
    if (link.ok() && S_ISLNK(link.value().st_mode)) {
      check.summary = "a link to a missing file";
      check.details = {joinText({path, " is a symbolic link to a file that does not exist"}),
                       fallback(applicationFolder, name)};
      return check;
    }
    check.summary = "missing";
    check.details = {joinText({path, " is missing"}), fallback(applicationFolder, name)};
    return check;
  }
  if (!S_ISREG(status->st_mode)) {
    check.summary = "not a regular file";
    check.details = {joinText({path, " is not a regular file"}), fallback(applicationFolder, name)};
    return check;
  }
  if (!executableByUs(*status)) {
    check.summary = "not executable";
    check.details = {joinText({path, " is not executable (mode ", modeText(status->st_mode), ")"}),
                     fallback(applicationFolder, name)};
    check.mend =
        joinText({"run this in Terminal:", commandLine(joinText({"chmod 700 ", shellQuoted(path)})),
                  "or ", reinstallMend});
    return check;
  }

  const std::string versionOption = name == "yt-dlp" ? "--version" : "-version";
  auto run = runWithTimeLimit(path, {versionOption}, toolVersionLimit, maxVersionOutput);
  const std::string command = joinText({name, " ", versionOption});
  const ToolFault fault =
      run.ok() ? toolFault({}, run.value().out, run.value().timedOut ? 0 : run.value().exitStatus)
               : toolFault(run.error().message(), {}, -1);
  if (fault == ToolFault::needsRosetta) {
    check.summary = "needs Rosetta";
    check.details = {joinText({path, " cannot be run: ", rosettaCause}),
                     run.ok() ? versionLine(run.value().out) : run.error().message()};
    check.mend = joinText({"install Rosetta: run this in Terminal:", commandLine(rosettaCommand)});
  } else if (!run.ok()) {
    check.summary = "cannot be run";
    check.details = {joinText({path, " cannot be run: ", run.error().message()})};
  } else if (run.value().timedOut) {
    check.summary = "does not answer";
    check.details = {path, joinText({command, " did not finish within ",
                                     std::to_string(toolVersionLimit.count()), " s"})};
  } else if (run.value().exitStatus != 0) {
    check.summary = "fails";
    check.details = {
        path, joinText({command, " failed (",
                        run.value().exitStatus < 0
                            ? std::string("ended by a signal")
                            : joinText({"exit status ", std::to_string(run.value().exitStatus)}),
                        ")"})};
  } else {
    check.ok = true;
    check.mend.clear();
    check.summary = versionLine(run.value().out);
    check.details = {path};
    // Information, not a problem: a tool that works today under Rosetta.
    for (auto& note : architectureNotes(name, path, hostArchitecture()))
      check.details.push_back(std::move(note));
  }
  return check;
}

}  // namespace tavolin::cli
