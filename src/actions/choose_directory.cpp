#include "actions/destination_choice.h"
#include "platform/run_command.h"
#include "platform/seams.h"
#include "save/download_directory.h"

namespace tavolin {

namespace {

constexpr const char* chooserScript =
    "POSIX path of (choose folder with prompt \"Choose a tavolin Video Downloader save folder\")";

// What osascript writes to standard error when the user dismisses the chooser.
constexpr const char* userCancelledCode = "(-128)";

}  // namespace

Result<response> chooseDirectory(const std::string& homeFolder) {
  auto chooser = runCommand(systemPath("/usr/bin/osascript"), {"-e", chooserScript});
  if (!chooser.ok()) return Error("Could not open the macOS folder picker.");
  const CommandResult& result = chooser.value();
  if (result.exitStatus != 0) {
    if (result.err.find(userCancelledCode) != std::string::npos)
      return response{{"cancelled", Json(true)}};
    return Error("Could not open the macOS folder picker.");
  }

  std::string chosen = result.out;
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  auto folder = downloadDirectory(homeFolder, chosen, {});
  if (!folder.ok()) return folder.error();
  return response{{"directory", Json(folder.value())}};
}

}  // namespace tavolin
