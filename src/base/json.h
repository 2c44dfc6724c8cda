#pragma once

// The JSON codec of the wire, the job files and the manifests.
//
// Reading: a text is exactly one value with optional white space around it, nested at most
// maxJsonDepth deep. Records are decoded by their field lists: member names match field names
// exactly first, then under Unicode simple case folding; unknown members are skipped; the last
// duplicate wins; null leaves a field as it is (a list becomes unfilled); a value of the wrong
// kind fails; invalid UTF-8 and unpaired surrogate escapes become U+FFFD.
//
// Writing: compact; objects keep the member order they are given (maps are sorted by the
// caller, see sortedObject); "<", ">", "&", U+2028, U+2029 and control characters escaped;
// numbers in their shortest round-trip form; NaN and infinities refused.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tavolin {

inline constexpr int maxJsonDepth = 10000;

// ---------------------------------------------------------------------------------------------
// Values for writing.

class Json;
using JsonArray = std::vector<Json>;
using JsonMembers = std::vector<std::pair<std::string, Json>>;

class Json {
 public:
  struct Object {
    JsonMembers members;  // written in this order
  };
  struct Bytes {
    std::string data;  // written as base64
  };
  struct Raw {
    std::string text;  // a value already encoded by this writer, written as it is
  };
  using Value = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Bytes,
                             JsonArray, Object, Raw>;

  Json() : value_(nullptr) {}
  Json(std::nullptr_t) : value_(nullptr) {}              // NOLINT
  Json(bool b) : value_(b) {}                            // NOLINT
  Json(int i) : value_(static_cast<std::int64_t>(i)) {}  // NOLINT
  Json(std::int64_t i) : value_(i) {}                    // NOLINT
  Json(double d) : value_(d) {}                          // NOLINT
  Json(std::string s) : value_(std::move(s)) {}          // NOLINT
  Json(std::string_view s) : value_(std::string(s)) {}   // NOLINT
  Json(const char* s) : value_(std::string(s)) {}        // NOLINT
  Json(JsonArray a) : value_(std::move(a)) {}            // NOLINT
  Json(Object o) : value_(std::move(o)) {}               // NOLINT
  Json(Bytes b) : value_(std::move(b)) {}                // NOLINT
  Json(Raw r) : value_(std::move(r)) {}                  // NOLINT

  static Json object(JsonMembers members) { return Json(Object{std::move(members)}); }
  static Json strings(const std::vector<std::string>& items);
  static Json strings(const std::optional<std::vector<std::string>>& items);  // null if unfilled

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// A map whose members are written in ascending byte order of their names (every reply).
using JsonMap = std::map<std::string, Json>;
Json sortedObject(const JsonMap& map);
Json sortedObject(JsonMap&& map);  // moves the members out of map

// Appends the compact text of value. Fails (and leaves out unspecified) on NaN or infinity.
Error appendJson(std::string& out, const Json& value);
// Appends map as an object, members in ascending byte order of their names.
Error appendJson(std::string& out, const JsonMap& map);
Result<std::string> encodeJson(const Json& value);

// Pieces of the writer, for records that encode themselves.
void appendJsonString(std::string& out, std::string_view text);
Error appendJsonNumber(std::string& out, double value);

// ---------------------------------------------------------------------------------------------
// Reading.

// Checks that text is exactly one well-formed value within the depth bound.
Error validateJson(std::string_view text);

// A cursor over text that validateJson accepted. Field decoders use it to read one value each.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  enum class Kind { object, array, string, number, boolean, null };
  Kind peekKind();  // kind of the value at the cursor

  void readNull();
  bool readBool();
  std::string readString();            // decoded, U+FFFD for what cannot be decoded
  void readString(std::string& out);   // the same into out, reusing its storage
  std::string_view readNumberToken();  // the number as written
  void skipValue();                    // any value, without recursion

  // The string at the cursor as written between its quotes, moving past it, when it holds no
  // escape; otherwise nothing, and the cursor stays at the string. For long plain texts read in
  // place (base64): invalid UTF-8 in it is not replaced.
  std::optional<std::string_view> readPlainString();

  // Objects: beginObject(); while (nextMember(name)) { read or skip the value }
  void beginObject();
  bool nextMember(std::string& name);
  // Arrays: beginArray(); while (nextElement()) { read the element }
  void beginArray();
  bool nextElement();

 private:
  void skipSpace();
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Member name equal to field name under Unicode simple case folding (field names are ASCII).
bool jsonNameMatches(std::string_view member, std::string_view field);

// Field decoders. Each leaves the field unchanged on null and fails on a value of another kind.
Error decodeJsonField(JsonCursor& in, std::string_view field, std::string& out);
Error decodeJsonField(JsonCursor& in, std::string_view field, bool& out);
Error decodeJsonField(JsonCursor& in, std::string_view field, std::int64_t& out);
Error decodeJsonField(JsonCursor& in, std::string_view field, double& out);
Error decodeJsonField(JsonCursor& in, std::string_view field, Json::Bytes& out);
Error decodeJsonField(JsonCursor& in, std::string_view field,
                      std::optional<std::vector<std::string>>& out);

Error jsonKindError(JsonCursor::Kind kind, std::string_view field, std::string_view type);

// A record type R is decodable when it has
//   template <class F> void visitJsonFields(R& r, F&& f)
// calling f("Name", r.Field) for every field, in order.
template <class R>
Error decodeJsonRecord(JsonCursor& in, R& record);

template <class R>
Error decodeJsonField(JsonCursor& in, std::string_view field, std::optional<std::vector<R>>& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    out.reset();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::array) return jsonKindError(kind, field, "list");
  out.emplace();
  in.beginArray();
  while (in.nextElement()) {
    R item{};
    if (Error e = decodeJsonRecord(in, item)) return e;
    out->push_back(std::move(item));
  }
  return Error::none();
}

template <class R>
Error decodeJsonRecord(JsonCursor& in, R& record) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::object) return jsonKindError(kind, "", "object");
  in.beginObject();
  std::string name;
  while (in.nextMember(name)) {
    // An exact match wins over a folded one.
    bool found = false;
    Error error;
    visitJsonFields(record, [&](std::string_view field, auto& value) {
      if (!found && name == field) {
        found = true;
        error = decodeJsonField(in, field, value);
      }
    });
    if (!found) {
      visitJsonFields(record, [&](std::string_view field, auto& value) {
        if (!found && jsonNameMatches(name, field)) {
          found = true;
          error = decodeJsonField(in, field, value);
        }
      });
    }
    if (error) return error;
    if (!found) in.skipValue();
  }
  return Error::none();
}

// Decodes a whole text (exactly one value) into a record.
template <class R>
Error decodeJson(std::string_view text, R& record) {
  if (Error e = validateJson(text)) return e;
  JsonCursor in(text);
  return decodeJsonRecord(in, record);
}

}  // namespace tavolin
