#pragma once

// The host's replies as tavolin-nm reads them, decoded with the host's own record rules.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "jobs/download_status.h"

namespace tavolin::cli {

struct JobStatus {
  std::string id;
  downloadStatus status;
};

// The "statuses" object of a "statusBatch" reply, in the order of its members.
struct JobStatusList {
  std::vector<JobStatus> items;
};
Error decodeJsonField(JsonCursor& in, std::string_view field, JobStatusList& out);

// Every reply member the commands look at; a reply fills those it carries.
struct hostReply {
  std::string error;  // an error reply's message
  std::string id;     // "download" and the streamed Telegram receive
  std::string number;
  std::string version;  // "statusBatch" without IDs
  bool ready = false;   // the streamed Telegram receive
  bool ok = false;
  JobStatusList statuses;  // "statusBatch"
};

template <class F>
void visitJsonFields(hostReply& r, F&& f) {
  f("error", r.error);
  f("id", r.id);
  f("number", r.number);
  f("version", r.version);
  f("ready", r.ready);
  f("ok", r.ok);
  f("statuses", r.statuses);
}

// Decodes a reply body. Fails when it is not an object of members of the expected kinds.
Result<hostReply> decodeReply(std::string_view body);

// Whether body is an error reply: an object with an "error" member.
bool isErrorReply(std::string_view body);

}  // namespace tavolin::cli
