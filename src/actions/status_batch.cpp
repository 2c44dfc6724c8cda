#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/read_status.h"

namespace tavolin {

namespace {

// Room for one encoded status, enough for most, so that the statuses text is rarely moved.
constexpr std::size_t typicalStatusSize = 320;

// The well-formed IDs of the request, each once, in the byte order of the reply's members.
// Malformed IDs are left out without complaint.
std::vector<std::string_view> acceptedIDs(const message& request) {
  std::vector<std::string_view> ids;
  if (!request.IDs) return ids;
  ids.reserve(request.IDs->size());
  for (const auto& id : *request.IDs) {
    if (matchesJobID(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

Result<response> statusBatch(const std::string& applicationFolder, const message& request) {
  const std::size_t count = request.IDs ? request.IDs->size() : 0;
  if (count > maxStatusBatchIDs) return Error("Too many download IDs.");

  // The "statuses" object is written out here, one record after the other, instead of being
  // built as a tree of values first: it is most of the reply.
  const auto ids = acceptedIDs(request);
  std::string statuses;
  statuses.reserve(ids.size() * typicalStatusSize);
  statuses += '{';
  for (std::string_view id : ids) {
    if (statuses.size() > 1) statuses += ',';
    appendJsonString(statuses, id);
    statuses += ':';
    const auto status = readStatus(applicationFolder, std::string(id), DestinationFile::skip);
    if (Error e = appendJson(statuses, status)) return e;
  }
  statuses += '}';

  response reply;
  reply.emplace("statuses", Json::Raw{std::move(statuses)});
  for (const char* flag :
       {"telegramSave", "telegramBotSave", "telegramStableFolder", "telegramDirectSave"})
    reply.emplace(flag, Json(true));
  if (count == 0) reply.emplace("version", Json(hostVersion));
  return reply;
}

}  // namespace tavolin
