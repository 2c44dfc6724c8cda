// tavolin-nm cancel ID...: asks the host to stop each job, as the extension's cancel button does.

#include <algorithm>

#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/session/requests.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

// "cancel" answers once the job's cancel marker is written.
constexpr std::chrono::seconds cancelLimit{30};

}  // namespace

int runCancel(Context& context, const Arguments& arguments) {
  if (arguments.positionals.empty()) return usageError(context, "cancel needs at least one job ID");
  auto ids = jobIDsOf(context, arguments.positionals);
  if (!ids.ok()) return usageError(context, ids.error().message());
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return hostCommandFailure(context, arguments, command.error());

  // Each job asked in turn, whatever became of the one before; the worst outcome is the status.
  int status = exitSuccess;
  for (const auto& id : ids.value()) {
    const auto answer =
        askForReply(context, command.value(), cancelRequest(id), cancelLimit, joinText({id, ": "}));
    if (!answer.reply) {
      status = std::max(status, answer.status);
      continue;
    }
    if (Error e = context.out.line(joinText({id, " cancel requested"}))) return exitErrorReply;
  }
  return status;
}

}  // namespace tavolin::cli
