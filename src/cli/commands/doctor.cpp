// tavolin-nm doctor: checks an installation, one line a check.

#include <array>
#include <string_view>

#include "base/folders.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/doctor/check.h"
#include "cli/doctor/folder_check.h"
#include "cli/doctor/leftovers_check.h"
#include "cli/doctor/manifest_check.h"
#include "cli/doctor/round_trip_check.h"
#include "cli/doctor/tool_check.h"
#include "cli/exit_status.h"
#include "cli/session/host_command.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

constexpr std::array<std::string_view, 3> toolNames = {"yt-dlp", "ffmpeg", "ffprobe"};

class Report {
 public:
  explicit Report(Console& out) : out_(out) {}

  // Each line goes out as soon as its check is done: some checks run programs.
  void add(const Check& check) {
    ++checks_;
    if (!check.ok) ++problems_;
    const std::string line = checkLine(check);
    const std::size_t word = line.find(' ');
    (void)out_.line(
        joinText({out_.paint(line.substr(0, word), check.ok ? Colour::green : Colour::red),
                  std::string_view(line).substr(word)}));
  }

  int finish() {
    if (problems_ == 0) {
      (void)out_.line(joinText({"all ", std::to_string(checks_), " checks passed"}));
      return doctorHealthy;
    }
    (void)out_.line(joinText(
        {std::to_string(problems_), " of ", std::to_string(checks_), " checks found problems"}));
    return doctorProblems;
  }

 private:
  Console& out_;
  int checks_ = 0;
  int problems_ = 0;
};

}  // namespace

int runDoctor(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "doctor takes no arguments");
  if (context.home.empty())
    return usageError(context, "HOME is not set: there is nothing to check");
  const std::string applicationFolder = applicationFolderOf(context.home);
  const std::string installedHost = installedHostPath(context.home);
  (void)context.out.line(joinText({"tavolin-nm doctor: ", applicationFolder}));

  Report report(context.out);
  report.add(checkApplicationFolder(applicationFolder));
  std::vector<std::string> origins;
  for (const auto& place : browserHostFolders) {
    ManifestFindings manifest = checkManifest(context.home, place, installedHost);
    report.add(manifest.check);
    origins.insert(origins.end(), manifest.origins.begin(), manifest.origins.end());
  }
  for (auto tool : toolNames) report.add(checkTool(applicationFolder, tool));
  report.add(checkLeftovers(applicationFolder));
  report.add(checkRoundTrip(installedHost, origins));
  return report.finish();
}

}  // namespace tavolin::cli
