// Writing JSON: compact text, the escapes the wire asks for, shortest round-trip numbers.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include <dragonbox/dragonbox.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tavolin {

// Copies each string into a JSON array in the same order. An empty vector gives an array with no
// items.
Json Json::strings(const std::vector<std::string>& items) {
  JsonArray array;
  array.reserve(items.size());
  for (const auto& item : items) array.emplace_back(item);
  return Json(std::move(array));
}

// An absent list gives a default-constructed Json. A present but empty list still goes through the
// overload above and becomes an array.
Json Json::strings(const std::optional<std::vector<std::string>>& items) {
  if (!items) return Json();
  return strings(*items);
}

Json sortedObject(const JsonMap& map) {
  // std::map orders std::string keys by unsigned byte comparison already.
  JsonMembers members(map.begin(), map.end());
  return Json::object(std::move(members));
}

// Iterating a std::map gives const keys, which could only be copied. Extracting the node gives a
// mutable key, so both name and value are moved. Taking begin() each time removes the smallest
// remaining key, which keeps the order of the copying overload. The caller's map ends up empty.
Json sortedObject(JsonMap&& map) {
  JsonMembers members;
  // Must come before the loop, because map.size() shrinks with each extracted node.
  members.reserve(map.size());
  while (!map.empty()) {
    auto node = map.extract(map.begin());
    members.emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  return Json::object(std::move(members));
}

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The bytes written as they are: ASCII but for control characters and " \\ < > &.
constexpr std::array<bool, 256> plainAscii = [] {
  // Lookups happen only for bytes below 0x80; the upper half of the table just stays false.
  std::array<bool, 256> plain{};
  // The range ends at 0x7F, so DEL counts as plain.
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  for (unsigned char b : {'"', '\\', '<', '>', '&'}) plain[b] = false;
  return plain;
}();

void appendUnicodeEscape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(c >> shift) & 0xF];
}

// Members as an object, in the order given.
template <class Members>
Error appendMembers(std::string& out, const Members& members) {
  out += '{';
  bool first = true;
  // Takes a JsonMap or a list of members alike, since both yield name and value pairs.
  for (const auto& [name, item] : members) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name);
    out += ':';
    // Stops at the first failing member and leaves the text written so far in out, without the
    // closing brace.
    if (Error e = appendJson(out, item)) return e;
  }
  out += '}';
  return Error::none();
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // A run written as it is, copied in one go: plain ASCII and whole multi-byte characters
    // other than U+2028 and U+2029.
    const std::size_t start = i;
    while (i < size) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        if (!plainAscii[byte]) break;
        ++i;
        continue;
      }
      // U+2028 and U+2029 (E2 80 A8, E2 80 A9) are left to the escape below.
      const std::size_t length = multiByteLength(text, i);
      // The zero test must come first: only a whole character starting with E2, three bytes long,
      // guarantees that i + 1 and i + 2 are inside the text.
      if (length == 0 || (byte == 0xE2 && text[i + 1] == '\x80' &&
                          (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')))
        break;
      i += length;
    }
    out.append(text.data() + start, i - start);
    // The text ended with the run; reading text[i] below would go past the end.
    if (i == size) break;

    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const DecodedRune r = decodeRune(text, i);
      if (r.length == 1)
        appendRune(out, replacementCharacter);  // a byte that starts no valid character
      else
        appendUnicodeEscape(out, r.rune);  // U+2028 or U+2029
      // A bad byte advances by one, so two bad bytes in a row give two replacement characters.
      i += r.length;
      continue;
    }
    ++i;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:  // other control characters and < > &
        appendUnicodeEscape(out, byte);
        break;
    }
  }
  out += '"';
}

// NaN and the infinities have no JSON form and are refused before anything is appended. The sign
// is written once here, so the layouts below deal only with the magnitude; negative zero comes out
// as -0.
Error appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return Error("json: unsupported value: " + std::to_string(value));
  if (std::signbit(value)) out += '-';
  // Zero has to leave here because to_decimal requires a nonzero finite value.
  if (value == 0) {
    out += '0';
    return Error::none();
  }
  // The fewest digits that read back to the same value (reading rounds to nearest, ties to
  // even), the one nearest the exact value among equally short ones, without trailing zeros:
  // |value| = significand * 10^exponent.
  namespace policy = jkj::dragonbox::policy;
  const auto decimal =
      jkj::dragonbox::to_decimal(value, policy::sign::ignore, policy::trailing_zero::remove,
                                 policy::decimal_to_binary_rounding::nearest_to_even,
                                 policy::binary_to_decimal_rounding::to_even, policy::cache::full);
  char digitBuffer[24];
  const char* digitsEnd =
      std::to_chars(digitBuffer, digitBuffer + sizeof digitBuffer, decimal.significand).ptr;
  const std::string_view digits(digitBuffer, static_cast<std::size_t>(digitsEnd - digitBuffer));
  const auto digitCount = static_cast<int>(digits.size());
  // The power of ten of the first digit: d.ddd * 10^exponent.
  const int exponent = decimal.exponent + digitCount - 1;

  const double magnitude = std::fabs(value);
  // Very small and very large values use exponent form: 1.5e-7 stays 1.5e-7 and 1e21 becomes
  // 1e+21. The exponent sign is always written.
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out += digits[0];
    if (digitCount > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char exponentBuffer[8];
    const char* exponentEnd =
        std::to_chars(exponentBuffer, exponentBuffer + sizeof exponentBuffer, std::abs(exponent))
            .ptr;
    out.append(exponentBuffer, static_cast<std::size_t>(exponentEnd - exponentBuffer));
    return Error::none();
  }
  // No fraction: 1200 has digits 12 and exponent 3, so 3 - 1 = 2 zeros follow.
  if (exponent >= digitCount - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (digitCount - 1)), '0');
  } else if (exponent >= 0) {
    // The point falls inside the digits: 12345 with exponent 3 splits into 1234 and 5.
    out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent + 1));
  } else {
    // Below one: 0.00125 has digits 125 and exponent -3, so two zeros go between the point and the
    // digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return Error::none();
}

// Picks the overload for the stored alternative; arrays and objects call back here for each item,
// so recursion depth follows nesting. After an error, out may hold partial text.
Error appendJson(std::string& out, const Json& value) {
  struct Writer {
    std::string& out;
    Error operator()(std::nullptr_t) {
      out += "null";
      return Error::none();
    }
    Error operator()(bool b) {
      out += b ? "true" : "false";
      return Error::none();
    }
    // Written as an integer rather than through double, so large values keep every digit. The
    // longest, -9223372036854775808, takes 20 characters.
    Error operator()(std::int64_t i) {
      char buf[24];
      auto result = std::to_chars(buf, buf + sizeof buf, i);
      out.append(buf, static_cast<std::size_t>(result.ptr - buf));
      return Error::none();
    }
    Error operator()(double d) { return appendJsonNumber(out, d); }
    Error operator()(const std::string& s) {
      appendJsonString(out, s);
      return Error::none();
    }
    // Base64 text holds nothing that JSON must escape, so the quotes are added directly.
    Error operator()(const Json::Bytes& b) {
      out += '"';
      out += encodeBase64(b.data);
      out += '"';
      return Error::none();
    }
    Error operator()(const JsonArray& array) {
      out += '[';
      bool first = true;
      for (const auto& item : array) {
        if (!first) out += ',';
        first = false;
        if (Error e = appendJson(out, item)) return e;
      }
      out += ']';
      return Error::none();
    }
    Error operator()(const Json::Object& object) { return appendMembers(out, object.members); }
    // Copied without checks or escapes, so the text must already be one complete JSON value.
    Error operator()(const Json::Raw& raw) {
      out += raw.text;
      return Error::none();
    }
  };
  return std::visit(Writer{out}, value.value());
}

Error appendJson(std::string& out, const JsonMap& map) {
  return appendMembers(out, map);
}

// On failure the partial text is dropped with the local string, and the caller gets only the
// error.
Result<std::string> encodeJson(const Json& value) {
  std::string out;
  if (Error e = appendJson(out, value)) return e;
  return out;
}

}  // namespace tavolin
