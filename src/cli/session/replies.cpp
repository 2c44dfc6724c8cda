#include "cli/session/replies.h"

#include "cli/text.h"

namespace tavolin::cli {

Error decodeJsonField(JsonCursor& in, std::string_view field, JobStatusList& out) {
  const auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::object) return jsonKindError(kind, field, "object");
  out.items.clear();
  in.beginObject();
  std::string id;
  while (in.nextMember(id)) {
    JobStatus item;
    item.id = id;
    if (Error e = decodeJsonRecord(in, item.status)) return e;
    out.items.push_back(std::move(item));
  }
  return Error::none();
}

Result<hostReply> decodeReply(std::string_view body) {
  hostReply reply;
  if (Error e = validateJson(body))
    return Error(joinText({"a reply that is not JSON: ", e.message()}));
  JsonCursor in(body);
  if (in.peekKind() != JsonCursor::Kind::object) return Error("a reply that is not an object");
  if (Error e = decodeJsonRecord(in, reply))
    return Error(joinText({"a reply of an unexpected form: ", e.message()}));
  return reply;
}

bool isErrorReply(std::string_view body) {
  if (validateJson(body)) return false;
  JsonCursor in(body);
  if (in.peekKind() != JsonCursor::Kind::object) return false;
  in.beginObject();
  std::string name;
  while (in.nextMember(name)) {
    if (name == "error") return true;
    in.skipValue();
  }
  return false;
}

}  // namespace tavolin::cli
