// tavolin-nm clean: removes what jobs that are over left in the folders they wrote to, and says
// what it removed, what it could not remove and what it left for another run.

#include <cstdint>
#include <string>

#include "base/folders.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/leftover_text.h"
#include "cli/doctor/leftovers_check.h"
#include "cli/exit_status.h"
#include "cli/text.h"
#include "jobs/leftovers.h"

namespace tavolin::cli {

namespace {

// One run removes at most this many entries from one folder, and looks at no more than this many
// batches of them there (entries that cannot be removed or whose jobs are at work take no part of
// the first bound): the output and the time of a run stay bounded, and the next run goes on.
constexpr std::size_t maxRemovedPerFolder = maxLeftoversAtOnce;
constexpr std::size_t maxBatchesPerFolder = 10;

}  // namespace

int runClean(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "clean takes no arguments");
  if (context.home.empty())
    return usageError(context,
                      "HOME is not set or not an absolute path: there is nothing to clean");
  const std::string applicationFolder = applicationFolderOf(context.home);
  (void)context.out.line(joinText({"tavolin-nm clean: ", applicationFolder}));

  std::size_t removed = 0, kept = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> leftForLater;
  // A folder that cannot be read (a drive that is not attached) is passed over.
  for (const auto& folder : jobFolders(applicationFolder)) {
    std::string after;
    std::size_t removedHere = 0;
    for (std::size_t batches = 0;; ++batches) {
      auto batch = reclaimLeftovers(applicationFolder, folder, "", after);
      if (!batch.ok()) break;
      for (const auto& leftover : batch.value().taken) {
        ++removedHere;
        bytes += leftover.bytes;
        (void)context.out.line(removedLeftoverLine(leftover.kind, leftover.path, leftover.bytes));
      }
      for (const auto& left : batch.value().kept) {
        ++kept;
        (void)context.out.line(keptLeftoverLine(left));
      }
      const std::size_t remaining = batch.value().remaining;
      if (remaining == 0) break;
      if (removedHere >= maxRemovedPerFolder || batches + 1 == maxBatchesPerFolder) {
        leftForLater.push_back(
            joinText({"left for the next run: ", counted(remaining, "more entry", "more entries"),
                      " in ", folder}));
        break;
      }
      after = batch.value().last;
    }
    removed += removedHere;
  }

  if (removed > 0)
    (void)context.out.line(
        joinText({"removed ", counted(removed, "leftover", "leftovers"), ", ", shownBytes(bytes)}));
  if (kept > 0)
    (void)context.out.line(joinText({"kept ", counted(kept, "leftover", "leftovers"),
                                     " that could not be removed: mend what ",
                                     kept == 1 ? "its line says" : "their lines say", ", then run ",
                                     context.command("clean"), " again"}));
  for (const auto& line : leftForLater) (void)context.out.line(line);
  if (!leftForLater.empty())
    (void)context.out.line(joinText({"run ", context.command("clean"), " again to go on"}));
  if (removed == 0 && kept == 0 && leftForLater.empty())
    (void)context.out.line("nothing to remove: no job that is over left anything behind");
  return kept > 0 ? exitErrorReply : exitSuccess;
}

}  // namespace tavolin::cli
