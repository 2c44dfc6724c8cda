// tavolin-nm watch ID...: follows jobs until each has ended.

#include "actions/job_queries.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/text.h"
#include "cli/watch/follow_jobs.h"

namespace tavolin::cli {

int runWatch(Context& context, const Arguments& arguments) {
  if (arguments.positionals.empty()) return usageError(context, "watch needs at least one job ID");
  auto ids = jobIDsOf(context, arguments.positionals);
  if (!ids.ok()) return usageError(context, ids.error().message());
  if (ids.value().size() > maxStatusBatchIDs)
    return usageError(context, joinText({"watch follows at most ",
                                         std::to_string(maxStatusBatchIDs), " jobs at once"}));
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return hostCommandFailure(context, arguments, command.error());
  if (Error e = catchInterruptions()) return failure(context, e.message(), exitErrorReply);
  return followJobs(context, command.value(), ids.value());
}

}  // namespace tavolin::cli
