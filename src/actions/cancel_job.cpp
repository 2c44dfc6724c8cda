#include <fcntl.h>

#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/job_files.h"
#include "jobs/read_status.h"
#include "platform/file.h"

namespace tavolin {

namespace {

// The marker is written directly, not through a temporary file: created if absent, emptied if
// present. Its existence is the whole message to the worker.
bool createCancelMarker(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd.valid() && !fd.close(path);
}

}  // namespace

Result<response> cancelJob(const std::string& applicationFolder, const message& request) {
  if (!matchesJobID(request.ID)) return Error("Invalid download ID.");
  downloadStatus status = readStatus(applicationFolder, request.ID);
  if (status.State == "cancelled") return response{{"ok", Json(true)}};
  if (!status.CanCancel) return Error("This download cannot be canceled.");
  if (!createCancelMarker(cancelMarkerPath(applicationFolder, request.ID)))
    return Error("Could not cancel this download.");
  return response{{"ok", Json(true)}};
}

}  // namespace tavolin
