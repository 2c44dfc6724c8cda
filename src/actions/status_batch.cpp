#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/job_queries.h"
#include "base/patterns.h"
#include "jobs/download_status.h"
#include "jobs/read_status.h"
#include "wire/frame.h"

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

// Where one encoded record lies in the statuses text.
struct RecordSpan {
  std::size_t begin = 0, size = 0;
};

// The statuses text with its largest records answered as not found instead, until it is at most
// room bytes long or no record is larger than the replacement. Of records of equal size the later
// one gives way first, so the ones that stay are the first in the reply.
Result<std::string> fitStatuses(const std::string& statuses, const std::vector<RecordSpan>& records,
                                std::size_t room) {
  auto notFound = encodeJson(jobNotFoundStatus());
  if (!notFound.ok()) return notFound.error();
  const std::string& replacement = notFound.value();

  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (records[a].size != records[b].size) return records[a].size > records[b].size;
    return a > b;
  });
  std::vector<bool> givesWay(records.size(), false);
  std::size_t size = statuses.size();
  for (std::size_t i : order) {
    if (size <= room || records[i].size <= replacement.size()) break;
    givesWay[i] = true;
    size -= records[i].size - replacement.size();
  }

  std::string fitted;
  fitted.reserve(size);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!givesWay[i]) continue;
    fitted.append(statuses, copied, records[i].begin - copied);
    fitted += replacement;
    copied = records[i].begin + records[i].size;
  }
  fitted.append(statuses, copied);
  return fitted;
}

}  // namespace

Result<response> statusBatch(const std::string& applicationFolder, const message& request) {
  const std::size_t count = request.IDs ? request.IDs->size() : 0;
  if (count > maxStatusBatchIDs) return Error("Too many download IDs.");

  response reply;
  for (const char* flag :
       {"telegramSave", "telegramBotSave", "telegramStableFolder", "telegramDirectSave"})
    reply.emplace(flag, Json(true));
  if (count == 0) reply.emplace("version", Json(hostVersion));
  // The reply around an empty statuses object: what the records may take is the frame's rest.
  reply.emplace("statuses", Json::Raw{"{}"});
  std::string shell;
  if (Error e = appendJson(shell, reply)) return e;
  const std::size_t room = maxFrameSize - std::min(maxFrameSize, shell.size() - 2);

  // The "statuses" object is written out here, one record after the other, instead of being
  // built as a tree of values first: it is most of the reply.
  const auto ids = acceptedIDs(request);
  std::string statuses;
  std::vector<RecordSpan> records;
  records.reserve(ids.size());
  statuses.reserve(ids.size() * typicalStatusSize);
  statuses += '{';
  for (std::string_view id : ids) {
    if (statuses.size() > 1) statuses += ',';
    appendJsonString(statuses, id);
    statuses += ':';
    const auto status = readStatus(applicationFolder, std::string(id), DestinationFile::skip);
    const std::size_t begin = statuses.size();
    if (Error e = appendJson(statuses, status)) return e;
    records.push_back({begin, statuses.size() - begin});
  }
  statuses += '}';

  // A reply too large for one frame could not be sent at all, and every job in it would go
  // unanswered: the largest records give way instead.
  if (statuses.size() > room) {
    auto fitted = fitStatuses(statuses, records, room);
    if (!fitted.ok()) return fitted.error();
    statuses = fitted.take();
  }
  reply["statuses"] = Json::Raw{std::move(statuses)};
  return reply;
}

}  // namespace tavolin
