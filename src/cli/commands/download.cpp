// tavolin-nm download URL: starts a download job as the extension does, then follows it (or,
// with --no-wait, names it and returns).

#include "base/patterns.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/requests.h"
#include "cli/text.h"
#include "cli/watch/follow_jobs.h"

namespace tavolin::cli {

namespace {

// "download" answers once it has checked the request and started the worker.
constexpr std::chrono::seconds startLimit{60};

}  // namespace

int runDownload(Context& context, const Arguments& arguments) {
  if (arguments.positionals.size() != 1)
    return usageError(context, "download takes exactly one argument, the page URL");
  const std::string& url = arguments.positionals.front();
  if (url.empty()) return usageError(context, "the URL is empty");
  std::string directory;  // empty: the host's default, ~/Downloads
  if (auto dir = arguments.value("dir"); dir && !dir->empty()) {
    auto absolute = absoluteFolder(*dir);
    if (!absolute.ok()) return usageError(context, absolute.error().message());
    directory = absolute.take();
  }
  const std::string title = arguments.value("title").value_or(std::string());
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return hostCommandFailure(context, arguments, command.error());

  // Ctrl-C waits until the answer has named the job that it leaves running.
  deferInterruptions();
  const auto answer = askForReply(context, command.value(), downloadRequest(url, directory, title),
                                  startLimit, "the host refused the download: ");
  if (Error e = catchInterruptions()) return failure(context, e.message(), exitErrorReply);
  if (!answer.reply) return answer.status;
  const std::string& id = answer.reply->id;
  if (!matchesJobID(id))
    return failure(context, "the host named no job in its reply", exitHostFailed);

  // For scripts: the ID alone, the job left to run.
  if (arguments.flag("no-wait")) return context.out.line(id) ? exitErrorReply : exitSuccess;

  const std::string started =
      context.out.terminal()
          ? joinText({"started job ", id, " (number ", answer.reply->number, ")"})
          : joinText({id, " started ", answer.reply->number});
  if (Error e = context.out.line(started)) return exitErrorReply;
  return followJobs(context, command.value(), {id});
}

}  // namespace tavolin::cli
