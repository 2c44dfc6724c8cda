#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/read_status.h"

namespace tavolin {

Result<response> statusBatch(const std::string& applicationFolder, const message& request) {
  const std::size_t count = request.IDs ? request.IDs->size() : 0;
  if (count > maxStatusBatchIDs) return Error("Too many download IDs.");

  JsonMap statuses;
  if (request.IDs) {
    for (const auto& id : *request.IDs) {
      // Malformed IDs are left out without complaint; a repeated ID is reported once.
      if (matchesJobID(id) && statuses.count(id) == 0)
        statuses.emplace(id, toJson(readStatus(applicationFolder, id)));
    }
  }

  response reply{
      {"statuses", sortedObject(statuses)}, {"telegramSave", Json(true)},
      {"telegramBotSave", Json(true)},      {"telegramStableFolder", Json(true)},
      {"telegramDirectSave", Json(true)},
  };
  if (count == 0) reply.emplace("version", Json(hostVersion));
  return reply;
}

}  // namespace tavolin
