#include "cli/commands/common.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "allowed_origins.h"
#include "base/folders.h"
#include "base/path.h"
#include "base/patterns.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/job_ids.h"
#include "cli/session/host_command.h"
#include "cli/text.h"
#include "platform/system_error.h"

namespace tavolin::cli {

int usageError(Context& context, std::string_view message) {
  (void)context.err.line(joinText({"tavolin-nm: ", message}));
  (void)context.err.line("Run \"tavolin-nm --help\" for usage.");
  return exitUsage;
}

int failure(Context& context, std::string_view message, int status) {
  (void)context.err.line(joinText({"tavolin-nm: ", message}));
  return status;
}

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

Result<std::vector<std::string>> hostCommandOf(const Context& context, const Arguments& arguments) {
  return hostCommand(arguments.value("host"), context.home);
}

Result<std::vector<std::string>> jobIDsOf(const Context& context,
                                          const std::vector<std::string>& words) {
  const bool whole = std::all_of(words.begin(), words.end(),
                                 [](const std::string& word) { return matchesJobID(word); });
  if (!whole && context.home.empty())
    return Error("HOME is not set: give whole job IDs (32 lower-case hexadecimal digits)");
  return resolveJobIDs(words, whole ? std::string() : applicationFolderOf(context.home));
}

int hostCommandFailure(Context& context, const Arguments& arguments, const Error& error) {
  if (arguments.value("host")) return usageError(context, error.message());
  return failure(context, error.message(), exitHostFailed);
}

Result<std::string> absoluteFolder(std::string_view folder) {
  if (folder.starts_with('/')) return cleanPath(folder);
  std::string working(4096, '\0');
  while (::getcwd(working.data(), working.size()) == nullptr) {
    if (errno != ERANGE || working.size() > 1048576) return systemError("getcwd", "", errno);
    working.resize(working.size() * 2);
  }
  working.resize(working.find('\0'));
  return joinPath({working, folder});
}

}  // namespace tavolin::cli
