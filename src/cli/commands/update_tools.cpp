// tavolin-nm update-tools: brings the installed yt-dlp up to date with its own updater, and says
// what it did.

#include <string>

#include "base/folders.h"
#include "base/path.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/doctor/check.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/text.h"
#include "cli/tools/update_yt_dlp.h"

namespace tavolin::cli {

int runUpdateTools(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "update-tools takes no arguments");
  if (context.home.empty())
    return usageError(
        context, "HOME is not set or not an absolute path: there is no installation to update");
  if (Error e = catchInterruptions()) return failure(context, e.message(), exitErrorReply);
  const std::string applicationFolder = applicationFolderOf(context.home);
  (void)context.out.line(
      joinText({"updating ", joinPath({toolFolderOf(applicationFolder), "yt-dlp"}),
                " (yt-dlp -U, at most ", std::to_string(ytDlpUpdateLimit.count()), " minutes)"}));

  const YtDlpUpdate update = updateYtDlp(applicationFolder);
  switch (update.outcome) {
    case UpdateOutcome::updated:
      (void)context.out.line(
          joinText({"yt-dlp updated: ", update.before.empty() ? "unknown version" : update.before,
                    " \u2192 ", update.after}));
      return exitSuccess;
    case UpdateOutcome::upToDate:
      (void)context.out.line(joinText({"yt-dlp is up to date: ", update.after}));
      return exitSuccess;
    case UpdateOutcome::notInstalled:
      return failure(context,
                     joinText({"yt-dlp is not installed: ", update.reason, "; ", reinstallMend}),
                     exitErrorReply);
    case UpdateOutcome::notUpdated:
      break;
  }
  const std::string kept = update.before.empty()
                               ? std::string("the installed yt-dlp is kept")
                               : joinText({"the installed yt-dlp ", update.before, " is kept"});
  (void)context.err.line(
      joinText({"tavolin-nm: yt-dlp was not updated: ", update.reason, "; ", kept}));
  if (!update.lastLines.empty()) {
    (void)context.err.line("last lines of yt-dlp -U:");
    for (const auto& line : update.lastLines) (void)context.err.line(joinText({"  ", line}));
  }
  return exitErrorReply;
}

}  // namespace tavolin::cli
