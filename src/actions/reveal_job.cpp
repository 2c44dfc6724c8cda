#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/read_status.h"
#include "platform/run_command.h"
#include "platform/seams.h"

namespace tavolin {

Result<response> revealJob(const std::string& applicationFolder, const message& request) {
  if (!matchesJobID(request.ID)) return Error("Invalid download ID.");
  downloadStatus status = readStatus(applicationFolder, request.ID);

  // A finished file that is still there is shown selected; otherwise the destination folder.
  std::vector<std::string> args;
  if (status.FilesExist && !status.Files.empty())
    args = {"-R", status.Files.front()};
  else
    args = {status.Directory};

  const Error failed("Could not open the download location in Finder.");
  if (args.back().empty()) return failed;
  auto result = runCommand(systemPath("/usr/bin/open"), args);
  if (!result.ok() || result.value().exitStatus != 0) return failed;
  return response{{"ok", Json(true)}};
}

}  // namespace tavolin
