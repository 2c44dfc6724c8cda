#pragma once

// Pieces every command shares: reporting failures with their exit status, the host command line
// and the origin the host is started with, and folder arguments made absolute.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/command.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"

namespace tavolin::cli {

// Writes "tavolin-nm: <message>" and a pointer to --help on standard error; exitUsage.
int usageError(Context& context, std::string_view message);
// Writes "tavolin-nm: <message>" on standard error and returns status.
int failure(Context& context, std::string_view message, int status);

// The origin the host is started with: the first of the built-in allowed origins.
std::string_view hostOrigin();

// The host command line of --host, or the installed host.
Result<std::vector<std::string>> hostCommandOf(const Context& context, const Arguments& arguments);
// Reports why hostCommandOf failed: a usage error for a --host that names no program, or
// exitHostFailed where there is no installed host to start.
int hostCommandFailure(Context& context, const Arguments& arguments, const Error& error);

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

// The job IDs that words name, whole or by their start (cli/job_ids.h), looked up among the jobs
// of the application folder of context's home.
Result<std::vector<std::string>> jobIDsOf(const Context& context,
                                          const std::vector<std::string>& words);

// folder made absolute against the working folder (the host is handed absolute paths only).
Result<std::string> absoluteFolder(std::string_view folder);

}  // namespace tavolin::cli
