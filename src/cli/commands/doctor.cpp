// tavolin-nm doctor: checks an installation, a status line a check with what was found and the
// mend below it.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/folders.h"
#include "base/path.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/doctor/browsers_check.h"
#include "cli/doctor/check.h"
#include "cli/doctor/encoder_check.h"
#include "cli/doctor/file_checks.h"
#include "cli/doctor/folder_check.h"
#include "cli/doctor/job_files_check.h"
#include "cli/doctor/leftovers_check.h"
#include "cli/doctor/manifest_check.h"
#include "cli/doctor/policy_check.h"
#include "cli/doctor/round_trip_check.h"
#include "cli/doctor/tool_age.h"
#include "cli/doctor/tool_check.h"
#include "cli/exit_status.h"
#include "cli/session/host_command.h"
#include "cli/text.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

constexpr std::array<std::string_view, 3> toolNames = {"yt-dlp", "ffmpeg", "ffprobe"};

bool isFolder(const std::string& path) {
  auto status = fileStatusIfAny(path);
  return status && S_ISDIR(status->st_mode);
}

// The first of the manifests that lists an origin the round trip failed for, when each origin it
// failed for is one that a manifest lists and the host refuses: the host only did as it was
// built to, and the manifest that lists the origin is at fault.
std::optional<std::size_t> manifestRefusing(
    const std::vector<std::string>& failedOrigins, const std::vector<std::size_t>& manifests,
    const std::vector<std::vector<std::string>>& refusedOrigins) {
  const auto lists = [](const std::vector<std::string>& list, const std::string& origin) {
    return std::find(list.begin(), list.end(), origin) != list.end();
  };
  std::optional<std::size_t> first;
  for (const auto& origin : failedOrigins) {
    std::optional<std::size_t> listing;
    for (std::size_t i = 0; i < manifests.size() && !listing; ++i)
      if (lists(refusedOrigins[i], origin)) listing = i;
    if (!listing) return std::nullopt;
    if (!first || *listing < *first) first = listing;
  }
  if (!first) return std::nullopt;
  return manifests[*first];
}

// The checks, each a problem of its own or folded into the earlier problem it follows from, so
// that one cause is told, and mended, once.
class Report {
 public:
  // Adds check and returns its place. A failing check whose cause (an earlier place) failed as
  // well is folded into that cause.
  std::size_t add(Check check, std::optional<std::size_t> cause = std::nullopt) {
    Entry entry{std::move(check), std::nullopt};
    if (!entry.check.ok && cause && !entries_[*cause].check.ok) {
      std::size_t root = *cause;
      while (entries_[root].foldedInto) root = *entries_[root].foldedInto;
      entry.foldedInto = root;
    }
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
  }

  bool failed(std::size_t place) const { return !entries_[place].check.ok; }

  // The first failing check among places, if any.
  std::optional<std::size_t> firstFailed(std::initializer_list<std::size_t> places) const {
    for (std::size_t place : places)
      if (failed(place)) return place;
    return std::nullopt;
  }

  int print(Console& out, const ReportLayout& layout) const {
    std::size_t problems = 0, followers = 0;
    for (const auto& entry : entries_) {
      if (entry.foldedInto) {
        ++followers;
        continue;
      }
      if (!entry.check.ok) ++problems;
      std::vector<Check> folded;
      const std::size_t place = static_cast<std::size_t>(&entry - entries_.data());
      for (const auto& other : entries_)
        if (other.foldedInto == place) folded.push_back(other.check);
      const auto lines = checkLines(entry.check, folded, layout);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
          (void)out.line(lines[i]);
          continue;
        }
        const std::size_t word = lines[i].find(' ');
        (void)out.line(joinText(
            {out.paint(lines[i].substr(0, word), entry.check.ok ? Colour::green : Colour::red),
             std::string_view(lines[i]).substr(word)}));
      }
    }
    const std::size_t checks = entries_.size();
    if (problems == 0) {
      (void)out.line(joinText({"all ", std::to_string(checks), " checks passed"}));
      return doctorHealthy;
    }
    std::string last = joinText(
        {std::to_string(problems), " of ", std::to_string(checks), " checks found problems"});
    if (followers > 0)
      last.append(
          joinText({" (", std::to_string(followers), " more ", followers == 1 ? "fails" : "fail",
                    " because of ", problems == 1 ? "it" : "them", ")"}));
    for (const auto& line : reportLines(last, layout)) (void)out.line(line);
    return doctorProblems;
  }

 private:
  struct Entry {
    Check check;
    std::optional<std::size_t> foldedInto;
  };
  std::vector<Entry> entries_;
};

}  // namespace

int runDoctor(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "doctor takes no arguments");
  if (context.home.empty())
    return usageError(context,
                      "HOME is not set or not an absolute path: there is nothing to check");
  const std::string applicationFolder = applicationFolderOf(context.home);
  const std::string installedHost = installedHostPath(context.home);
  ReportLayout layout{context.out.width(), {}};
  for (const auto& line : reportLines(joinText({"tavolin-nm doctor: ", applicationFolder}), layout))
    (void)context.out.line(line);

  // Some checks run programs; the report is printed whole once all are done, each problem with
  // the checks that follow from it.
  Report report;
  const std::size_t folder = report.add(checkApplicationFolder(applicationFolder));
  // Without the application folder nothing is installed: what is missing because of that is
  // told under it.
  const std::optional<std::size_t> notInstalled =
      isFolder(applicationFolder) ? std::nullopt : std::optional<std::size_t>(folder);
  // A folder that is another user's, or that we cannot open, keeps us from the programs in it:
  // what fails for that alone is told under it, whose one mend (chown, chmod) mends it all.
  const auto keptFrom = [&](const std::string& program) -> std::optional<std::size_t> {
    if (notInstalled) return notInstalled;
    if (folderKeepsFromRunning(applicationFolder, program)) return folder;
    return std::nullopt;
  };

  std::vector<std::string> origins;
  std::vector<std::size_t> manifests;
  std::vector<std::vector<std::string>> refusedOrigins;
  for (const auto& place : browserHostFolders) {
    ManifestFindings manifest = checkManifest(context.home, place, installedHost);
    const auto cause = manifest.installedHostOnly ? keptFrom(installedHost) : notInstalled;
    manifests.push_back(report.add(std::move(manifest.check), cause));
    origins.insert(origins.end(), manifest.origins.begin(), manifest.origins.end());
    refusedOrigins.push_back(std::move(manifest.refusedOrigins));
  }

  // A managed Mac may forbid the manifests of the user's own Library, where they are, or block
  // this host.
  for (Check& policy : checkNativeMessagingPolicy()) report.add(std::move(policy));
  report.add(checkOtherBrowsers(context.home, installedHost, context.nm), notInstalled);

  // Without the tool folder the first missing tool stands for the others.
  const bool toolFolderGone = !isFolder(toolFolderOf(applicationFolder));
  std::optional<std::size_t> firstTool;
  for (auto tool : toolNames) {
    Check check = checkTool(applicationFolder, tool);
    const bool works = check.ok;
    // yt-dlp's version is its release date, and sites change faster than a package ages.
    std::optional<Check> age;
    if (tool == "yt-dlp" && works) age = toolAgeCheck(check.summary, localToday(), context.nm);
    // Running install.command again would put back an older yt-dlp than this one.
    if (tool == "yt-dlp" && works && reinstallUndoesUpdate(check.summary))
      layout.updateAgain = context.command("update-tools");
    std::optional<std::size_t> cause = keptFrom(joinPath({toolFolderOf(applicationFolder), tool}));
    if (!cause && toolFolderGone) cause = firstTool;
    const std::size_t place = report.add(std::move(check), cause);
    if (!firstTool) firstTool = place;
    if (age) report.add(std::move(*age));
    // What is not MP4 is re-encoded with an encoder that only a Mac build of ffmpeg has; an
    // ffmpeg that does not work cannot tell, and the encoder is told under that problem.
    if (tool == "ffmpeg") report.add(checkEncoder(applicationFolder, works), place);
  }

  // A host that is missing or cannot be executed fails the round trip as it fails the manifests
  // that name it; one that refuses the origins a manifest lists fails it because of that manifest.
  auto host = fileStatusIfAny(installedHost);
  const bool hostRuns = host && S_ISREG(host->st_mode) && executableByUs(*host);
  RoundTripFindings roundTrip = checkRoundTrip(installedHost, origins);
  std::optional<std::size_t> roundTripCause = keptFrom(installedHost);
  if (!roundTripCause && !hostRuns)
    roundTripCause = report.firstFailed({manifests[0], manifests[1]});
  if (!roundTripCause && hostRuns)
    roundTripCause = manifestRefusing(roundTrip.failedOrigins, manifests, refusedOrigins);
  report.add(std::move(roundTrip.check), roundTripCause);
  report.add(checkLeftovers(applicationFolder, context.nm));
  report.add(checkJobFiles(applicationFolder));
  return report.print(context.out, layout);
}

}  // namespace tavolin::cli
