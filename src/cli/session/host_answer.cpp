#include "cli/session/host_answer.h"

#include "allowed_origins.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/text.h"

namespace tavolin::cli {

HostAnswer askForReply(Context& context, const std::vector<std::string>& hostCommand,
                       const Json& request, Milliseconds limit, std::string_view refusal) {
  HostAnswer answer;
  auto exchange = askHost(hostCommand, hostOrigin(), request, limit);
  if (!exchange.ok()) {
    // Cut short by Ctrl-C: the caller says what that leaves.
    if (interruptionPending()) {
      answer.status = exitHostFailed;
      return answer;
    }
    answer.status = failure(context, exchange.error().message(), exitHostFailed);
    return answer;
  }
  auto reply = decodeReply(exchange.value().reply);
  if (!reply.ok()) {
    answer.status =
        failure(context, joinText({"the host answered ", reply.error().message()}), exitHostFailed);
    return answer;
  }
  if (!reply.value().error.empty()) {
    answer.status = failure(context, joinText({refusal, reply.value().error}), exitErrorReply);
    return answer;
  }
  answer.reply = reply.take();
  return answer;
}

std::string_view hostOrigin() {
  return allowedOrigins.front();
}

}  // namespace tavolin::cli
