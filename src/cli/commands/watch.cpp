// tavolin-nm watch ID...: follows jobs until each has ended.

#include <algorithm>

#include "actions/job_queries.h"
#include "base/patterns.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/text.h"
#include "cli/watch/follow_jobs.h"

namespace tavolin::cli {

int runWatch(Context& context, const Arguments& arguments) {
  const auto& given = arguments.positionals;
  if (given.empty()) return usageError(context, "watch needs at least one job ID");
  std::vector<std::string> ids;
  for (const auto& id : given) {
    if (!matchesJobID(id))
      return usageError(
          context, joinText({quoted(id), " is not a job ID (32 lower-case hexadecimal digits)"}));
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (ids.size() > maxStatusBatchIDs)
    return usageError(context, joinText({"watch follows at most ",
                                         std::to_string(maxStatusBatchIDs), " jobs at once"}));
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return usageError(context, command.error().message());
  return followJobs(context, command.value(), ids);
}

}  // namespace tavolin::cli
