// tavolin-nm send JSON: one request as given, its reply shown indented.

#include "base/json.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/pretty_json.h"
#include "cli/exit_status.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/text.h"
#include "wire/frame.h"

namespace tavolin::cli {

int runSend(Context& context, const Arguments& arguments) {
  if (arguments.positionals.size() != 1)
    return usageError(context, "send takes exactly one argument, the JSON request");
  const std::string& request = arguments.positionals.front();
  if (Error e = validateJson(request))
    return usageError(context, joinText({"the request is not well-formed JSON: ", e.message()}));
  if (request.size() < minRequestSize || request.size() > maxFrameSize)
    return usageError(context, joinText({"the request must be 2 to ", std::to_string(maxFrameSize),
                                         " bytes long"}));
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return usageError(context, command.error().message());

  // The request goes out as it was typed, so that what a user saw can be replayed exactly.
  auto exchange = askHostText(command.value(), hostOrigin(), request);
  if (!exchange.ok()) return failure(context, exchange.error().message(), exitHostFailed);
  const HostEnd& end = exchange.value().end;
  if (Error e = writePrettyJson(context.out, exchange.value().reply)) {
    // A whole frame, but not JSON: shown as it came.
    (void)context.out.line(exchange.value().reply);
    return failure(context, joinText({"the host's reply is not JSON: ", e.message()}),
                   exitHostFailed);
  }
  if (end.exitStatus != 0 || end.signal != 0 || end.extraOutput > 0)
    (void)context.err.line(
        joinText({"tavolin-nm: note: after its reply the host: ", describeEnd(end)}));
  return isErrorReply(exchange.value().reply) ? exitErrorReply : exitSuccess;
}

}  // namespace tavolin::cli
