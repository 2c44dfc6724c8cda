#include "cli/session/request_check.h"

#include "base/json.h"
#include "cli/text.h"
#include "wire/message.h"

namespace tavolin::cli {

namespace {

std::string_view kindText(JsonCursor::Kind kind) {
  switch (kind) {
    case JsonCursor::Kind::object:
      return "object";
    case JsonCursor::Kind::array:
      return "array";
    case JsonCursor::Kind::string:
      return "string";
    case JsonCursor::Kind::number:
      return "number";
    case JsonCursor::Kind::boolean:
      return "boolean";
    case JsonCursor::Kind::null:
      return "null";
  }
  return "value";
}

}  // namespace

std::optional<std::string> whyUndecodable(std::string_view body) {
  if (Error e = validateJson(body)) return e.message();
  const auto kind = JsonCursor(body).peekKind();
  if (kind != JsonCursor::Kind::object && kind != JsonCursor::Kind::null)
    return joinText({"it is a JSON ", kindText(kind), ", not an object"});
  message request;
  if (Error e = decodeJson(body, request)) return e.message();
  return std::nullopt;
}

}  // namespace tavolin::cli
