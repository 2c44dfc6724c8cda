#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/job_files.h"
#include "jobs/read_status.h"

namespace tavolin {

Result<response> cancelJob(const std::string& applicationFolder, const message& request) {
  if (!matchesJobID(request.ID)) return Error("Invalid download ID.");
  downloadStatus status = readStatus(applicationFolder, request.ID);
  if (status.State == "cancelled") return response{{"ok", Json(true)}};
  if (!status.CanCancel) return Error("This download cannot be canceled.");
  // Written directly, not through a temporary file: its existence is the whole message.
  if (createCancelMarker(cancelMarkerPath(applicationFolder, request.ID)))
    return Error("Could not cancel this download.");
  return response{{"ok", Json(true)}};
}

}  // namespace tavolin
