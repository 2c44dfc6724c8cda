// tavolin-nm uninstall [--all]: removes the installation, a line for each thing removed or left,
// and keeps the job files unless asked to remove everything. Videos stay where they were saved.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/folders.h"
#include "base/path.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/leftover_text.h"
#include "cli/exit_status.h"
#include "cli/install/uninstall.h"
#include "cli/nm_invocation.h"
#include "cli/text.h"
#include "jobs/leftovers.h"
#include "platform/executable_path.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

// What can still run tavolin-nm once the uninstall has taken the installed copy away: this very
// program, where it is another file (the package's copy), told apart from the installed one
// before that is removed.
class RemainingNm {
 public:
  explicit RemainingNm(const Context& context)
      : context_(context), installed_(joinPath({applicationFolderOf(context.home), "tavolin-nm"})) {
    auto running = executablePath();
    const auto self = running.ok() ? fileStatusIfAny(running.value()) : std::nullopt;
    const auto copy = fileStatusIfAny(installed_);
    // Where this program cannot be found, nothing is known to be left once the copy is gone.
    runsInstalled_ =
        !self || (copy && self->st_dev == copy->st_dev && self->st_ino == copy->st_ino);
  }

  // The words that run tavolin-nm now, or nothing when none is left to run.
  std::optional<std::string> words() const {
    if (fileStatusIfAny(installed_)) return context_.nm;  // it could not be removed
    if (runsInstalled_) return std::nullopt;
    return nmInvocation(context_.home);
  }

 private:
  const Context& context_;
  const std::string installed_;
  bool runsInstalled_ = true;
};

std::string stepLine(const UninstallStep& step, const RemainingNm& nm) {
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
    case Kind::keptJobFiles: {
      const std::string kept =
          joinText({"kept ", counted(step.count, "job file", "job files"), " in ", step.path});
      if (auto words = nm.words())
        return joinText({kept, " (", *words, " uninstall --all removes them)"});
      // The installed tavolin-nm is gone, and this program was it.
      return joinText({kept,
                       "; tavolin-nm is no longer installed to remove them: run uninstall --all "
                       "with the package's tavolin-nm, or remove the folder by hand:\n  rm -rf ",
                       shellWord(step.path)});
    }
    case Kind::keptNotEmpty:
      return joinText({"kept ", step.path, ": other files are in it"});
    case Kind::keptLeftover:
      return keptLeftoverLine(KeptLeftover{step.leftover, step.detail});
    case Kind::leftAtWork:
      return joinText({"left ", step.path, ": its job may still be at work"});
    case Kind::keptFinders:
      return joinText({"kept ", counted(step.count, "job file", "job files"), " in ", step.path,
                       step.count == 1 ? " that names " : " that name ", step.detail,
                       ", so that what stays there can still be found"});
  }
  return {};
}

int refuse(Context& context, const RunningJobs& running) {
  const bool one = running.count == 1;
  (void)failure(
      context,
      joinText({counted(running.count, "job is", "jobs are"),
                " still running, so nothing was removed: cancel ", one ? "it" : "them",
                " (in the extension, or with ", context.command("cancel ID"), ")",
                " or wait until ", one ? "it ends" : "they end", ", then run uninstall again"}),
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
  const bool all = arguments.flag("all");
  const RemainingNm nm(context);

  (void)context.out.line(joinText({"tavolin-nm uninstall: ", applicationFolder}));
  const auto outcome = uninstall(context.home, all, [&](const UninstallStep& step) {
    (void)context.out.line(stepLine(step, nm));
  });
  if (outcome.running.count > 0) return refuse(context, outcome.running);
  if (outcome.failedAny) {
    const std::string again = all ? "uninstall --all" : "uninstall";
    const auto words = nm.words();
    (void)context.out.line(joinText(
        {"not everything could be removed: see the lines above, mend what they name and run ",
         words ? joinText({*words, " ", again}) : again,
         words ? " again" : " again with the package's tavolin-nm"}));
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
