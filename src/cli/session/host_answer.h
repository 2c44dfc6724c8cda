#pragma once

// One request to the host, with its failures reported on the command's standard error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "cli/context.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"

namespace tavolin::cli {

// The origin the host is started with: the first of the built-in allowed origins.
std::string_view hostOrigin();

// One request to the host and its decoded reply. A host that fails or answers something else
// than a reply, or an error reply (reported after refusal, as "<refusal><error>"), is reported
// here; the reply is then empty and status holds the exit status to end with. An exchange cut
// short by a caught signal (cli/interruption.h) is not reported.
struct HostAnswer {
  std::optional<hostReply> reply;
  int status = 0;
};
HostAnswer askForReply(Context& context, const std::vector<std::string>& hostCommand,
                       const Json& request, Milliseconds limit, std::string_view refusal);

}  // namespace tavolin::cli
