// tavolin-nm uninstall [--all]: removes the installation, a line for each thing removed or left,
// and keeps the job files unless asked to remove everything. Videos stay where they were saved.

#include <cstdint>
#include <string>

#include "base/folders.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/leftover_text.h"
#include "cli/exit_status.h"
#include "cli/install/uninstall.h"
#include "cli/text.h"
#include "jobs/leftovers.h"

namespace tavolin::cli {

namespace {

std::string stepLine(const UninstallStep& step) {
  using Kind = UninstallStep::Kind;
  switch (step.kind) {
    case Kind::removed:
      return joinText({"removed ", step.path});
    case Kind::reclaimed:
      return removedLeftoverLine(step.leftover.kind, step.path, step.leftover.bytes);
    case Kind::jobFiles:
      return joinText(
          {"removed ", counted(step.count, "job file", "job files"), " from ", step.path});
    case Kind::notOurs:
      return joinText({"left ", step.path, ": ", step.detail});
    case Kind::failed:
      return joinText({"could not remove ", step.path, ": ", step.detail});
    case Kind::unreadable:
      return joinText({"could not look for what jobs left in ", step.path, ": ", step.detail});
    case Kind::keptJobFiles:
      return joinText({"kept ", counted(step.count, "job file", "job files"), " in ", step.path,
                       " (tavolin-nm uninstall --all removes them)"});
    case Kind::keptNotEmpty:
      return joinText({"kept ", step.path, ": other files are in it"});
  }
  return {};
}

int refuse(Context& context, const RunningJobs& running) {
  const bool one = running.count == 1;
  (void)failure(context,
                joinText({counted(running.count, "job is", "jobs are"),
                          " still running, so nothing was removed: cancel ", one ? "it" : "them",
                          " (in the extension, or with tavolin-nm cancel ID)", " or wait until ",
                          one ? "it ends" : "they end", ", then run uninstall again"}),
                exitErrorReply);
  for (const auto& id : running.examples) (void)context.err.line(joinText({"  running: ", id}));
  if (running.count > running.examples.size())
    (void)context.err.line(
        joinText({"  and ", std::to_string(running.count - running.examples.size()), " more"}));
  return exitErrorReply;
}

}  // namespace

int runUninstall(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "uninstall takes no arguments");
  if (context.home.empty())
    return usageError(context,
                      "HOME is not set or not an absolute path: there is nothing to uninstall");
  const std::string applicationFolder = applicationFolderOf(context.home);

  (void)context.out.line(joinText({"tavolin-nm uninstall: ", applicationFolder}));
  const auto outcome =
      uninstall(context.home, arguments.flag("all"),
                [&](const UninstallStep& step) { (void)context.out.line(stepLine(step)); });
  if (outcome.running.count > 0) return refuse(context, outcome.running);
  if (outcome.failedAny) {
    (void)context.out.line(
        "not everything could be removed: see the lines above, mend what they name and run "
        "uninstall again");
    return exitErrorReply;
  }
  if (!outcome.removedAny) {
    (void)context.out.line(
        "nothing to remove: tavolin Video Downloader was not installed for this user");
    return exitSuccess;
  }
  (void)context.out.line(
      "tavolin Video Downloader is uninstalled; the videos it saved stay where they are");
  return exitSuccess;
}

}  // namespace tavolin::cli
