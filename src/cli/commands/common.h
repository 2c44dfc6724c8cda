#pragma once

// Pieces every command shares: usage errors, the host command line, job IDs and folder arguments
// made absolute. Context and failure are in cli/context.h, hostOrigin and askForReply in
// cli/session/host_answer.h.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/command.h"
#include "cli/context.h"
#include "cli/session/host_answer.h"

namespace tavolin::cli {

// Writes "tavolin-nm: <message>" and the command that shows the help on standard error;
// exitUsage.
int usageError(Context& context, std::string_view message);

// The host command line of --host, or the installed host.
Result<std::vector<std::string>> hostCommandOf(const Context& context, const Arguments& arguments);
// Reports why hostCommandOf failed: a usage error for a --host that names no program, or
// exitHostFailed where there is no installed host to start.
int hostCommandFailure(Context& context, const Arguments& arguments, const Error& error);

// The job IDs that words name, whole or by their start (cli/job_ids.h), looked up among the jobs
// of the application folder of context's home.
Result<std::vector<std::string>> jobIDsOf(const Context& context,
                                          const std::vector<std::string>& words);

// folder made absolute against the working folder (the host is handed absolute paths only).
Result<std::string> absoluteFolder(std::string_view folder);

}  // namespace tavolin::cli
