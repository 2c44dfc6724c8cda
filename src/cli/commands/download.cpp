// tavolin-nm download URL: starts a download job as the extension does, then follows it.

#include "base/patterns.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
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
  if (!command.ok()) return usageError(context, command.error().message());

  auto exchange =
      askHost(command.value(), hostOrigin(), downloadRequest(url, directory, title), startLimit);
  if (!exchange.ok()) return failure(context, exchange.error().message(), exitHostFailed);
  auto reply = decodeReply(exchange.value().reply);
  if (!reply.ok())
    return failure(context, joinText({"the host answered ", reply.error().message()}),
                   exitHostFailed);
  if (!reply.value().error.empty())
    return failure(context, joinText({"the host refused the download: ", reply.value().error}),
                   exitErrorReply);
  const std::string& id = reply.value().id;
  if (!matchesJobID(id))
    return failure(context, joinText({"the host named no job: ", exchange.value().reply}),
                   exitHostFailed);

  const std::string started =
      context.out.terminal()
          ? joinText({"started job ", id, " (number ", reply.value().number, ")"})
          : joinText({id, " started ", reply.value().number});
  if (Error e = context.out.line(started)) return exitErrorReply;
  return followJobs(context, command.value(), {id});
}

}  // namespace tavolin::cli
