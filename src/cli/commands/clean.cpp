// tavolin-nm clean: removes what jobs that are over left in the folders they wrote to, and says
// what it removed.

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

int runClean(Context& context, const Arguments& arguments) {
  if (!arguments.positionals.empty()) return usageError(context, "clean takes no arguments");
  if (context.home.empty())
    return usageError(context,
                      "HOME is not set or not an absolute path: there is nothing to clean");
  const std::string applicationFolder = applicationFolderOf(context.home);
  (void)context.out.line(joinText({"tavolin-nm clean: ", applicationFolder}));

  std::size_t count = 0;
  std::uint64_t bytes = 0;
  // A folder that cannot be read (a drive that is not attached) is passed over.
  for (const auto& folder : jobFolders(applicationFolder)) {
    auto removed = reclaimLeftovers(applicationFolder, folder, "");
    if (!removed.ok()) continue;
    for (const auto& leftover : removed.value()) {
      ++count;
      bytes += leftover.bytes;
      (void)context.out.line(removedLeftoverLine(leftover.kind, leftover.path, leftover.bytes));
    }
  }
  if (count == 0) {
    (void)context.out.line("nothing to remove: no job that is over left anything behind");
  } else {
    (void)context.out.line(
        joinText({"removed ", std::to_string(count), count == 1 ? " leftover, " : " leftovers, ",
                  shownBytes(bytes)}));
  }
  return exitSuccess;
}

}  // namespace tavolin::cli
