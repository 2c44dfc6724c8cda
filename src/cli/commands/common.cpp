#include "cli/commands/common.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/folders.h"
#include "base/path.h"
#include "base/patterns.h"
#include "cli/exit_status.h"
#include "cli/job_ids.h"
#include "cli/session/host_command.h"
#include "cli/text.h"
#include "platform/system_error.h"

namespace tavolin::cli {

int usageError(Context& context, std::string_view message) {
  (void)context.err.line(joinText({"tavolin-nm: ", message}));
  (void)context.err.line(joinText({"For usage, run: ", context.command("--help")}));
  return exitUsage;
}

Result<std::vector<std::string>> hostCommandOf(const Context& context, const Arguments& arguments) {
  return hostCommand(arguments.value("host"), context.home, context.nm);
}

Result<std::vector<std::string>> jobIDsOf(const Context& context,
                                          const std::vector<std::string>& words) {
  const bool whole = std::all_of(words.begin(), words.end(),
                                 [](const std::string& word) { return matchesJobID(word); });
  if (!whole && context.home.empty())
    return Error(
        "HOME is not set or not an absolute path: give whole job IDs (32 lower-case hexadecimal "
        "digits)");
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
