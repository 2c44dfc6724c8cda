// Reading JSON: a non-recursive validator, then a cursor that decodes fields from the
// validated text.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tavolin {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describe(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte >= 0x7f) {
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("'\\x") + hex[byte >> 4] + hex[byte & 0xF] + "'";
  }
  return std::string("'") + c + "'";
}

// Bytes that stand for themselves inside a string: all but the quote, the backslash and
// control characters. Bytes of multi-byte characters are among them.
constexpr std::array<bool, 256> plainInString = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x100; ++b) plain[b] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

// The position of the first byte at or after pos that is not plain inside a string (or the end).
std::size_t skipPlainString(std::string_view text, std::size_t pos) {
  const auto plain = [&](std::size_t at) {
    return plainInString[static_cast<unsigned char>(text[at])];
  };
  // Sixteen bytes at a time while none of them is a quote, a backslash or below 0x20: long
  // texts such as base64 chunks spend nearly all their time here.
  using Bytes = unsigned char __attribute__((vector_size(16)));
  while (pos + sizeof(Bytes) <= text.size()) {
    Bytes bytes;
    std::memcpy(&bytes, text.data() + pos, sizeof bytes);
    const auto stops = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &stops, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    pos += sizeof(Bytes);
  }
  while (pos + 4 <= text.size() && plain(pos) && plain(pos + 1) && plain(pos + 2) && plain(pos + 3))
    pos += 4;
  while (pos < text.size() && plain(pos)) ++pos;
  return pos;
}

class Validator {
 public:
  explicit Validator(std::string_view text) : text_(text) {}

  Error run() {
    // containers_ holds '{' or '[' for every open container; its size is the depth.
    skipSpace();
    for (;;) {
      // A value starts here.
      if (atEnd()) return unexpectedEnd();
      char c = text_[pos_];
      if (c == '{' || c == '[') {
        if (containers_.size() >= static_cast<std::size_t>(maxJsonDepth))
          return Error("json: exceeded max depth");
        containers_.push_back(c);
        ++pos_;
        skipSpace();
        if (atEnd()) return unexpectedEnd();
        if (text_[pos_] == (c == '{' ? '}' : ']')) {
          ++pos_;
          containers_.pop_back();
        } else if (c == '{') {
          if (Error e = memberName()) return e;
          continue;
        } else {
          continue;
        }
      } else if (Error e = scalar()) {
        return e;
      }
      // After a value: close containers or move to the next element.
      bool more = false;
      while (!more) {
        skipSpace();
        if (containers_.empty()) {
          if (!atEnd()) return invalid(text_[pos_], "after top-level value");
          return Error::none();
        }
        if (atEnd()) return unexpectedEnd();
        char open = containers_.back();
        char next = text_[pos_];
        if (next == ',') {
          ++pos_;
          skipSpace();
          if (open == '{') {
            if (Error e = memberName()) return e;
          }
          more = true;
        } else if (next == (open == '{' ? '}' : ']')) {
          ++pos_;
          containers_.pop_back();
        } else {
          return invalid(next, open == '{' ? "after object key:value pair" : "after array element");
        }
      }
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  }
  static Error unexpectedEnd() { return Error("unexpected end of JSON input"); }
  static Error invalid(char c, std::string_view context) {
    return Error("invalid character " + describe(c) + " " + std::string(context));
  }

  // At a member name: the name, white space and the colon; leaves pos_ at the value.
  Error memberName() {
    if (atEnd()) return unexpectedEnd();
    if (text_[pos_] != '"')
      return invalid(text_[pos_], "looking for beginning of object key string");
    if (Error e = string()) return e;
    skipSpace();
    if (atEnd()) return unexpectedEnd();
    if (text_[pos_] != ':') return invalid(text_[pos_], "after object key");
    ++pos_;
    skipSpace();
    return Error::none();
  }

  Error scalar() {
    char c = text_[pos_];
    if (c == '"') return string();
    if (c == '-' || isDigit(c)) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return invalid(c, "looking for beginning of value");
  }

  Error literal(std::string_view word) {
    for (char expected : word) {
      if (atEnd()) return unexpectedEnd();
      if (text_[pos_] != expected) return invalid(text_[pos_], "in literal " + std::string(word));
      ++pos_;
    }
    return Error::none();
  }

  Error string() {
    ++pos_;  // opening quote
    for (;;) {
      pos_ = skipPlainString(text_, pos_);
      if (atEnd()) return unexpectedEnd();
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return Error::none();
      }
      if (c != '\\') return invalid(c, "in string literal");
      ++pos_;
      if (atEnd()) return unexpectedEnd();
      const char e = text_[pos_];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k) {
          ++pos_;
          if (atEnd()) return unexpectedEnd();
          if (hexValue(text_[pos_]) < 0)
            return invalid(text_[pos_], "in \\u hexadecimal character escape");
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                 e != 'r' && e != 't') {
        return invalid(e, "in string escape code");
      }
      ++pos_;
    }
  }

  Error number() {
    if (text_[pos_] == '-') {
      ++pos_;
      if (atEnd()) return unexpectedEnd();
      if (!isDigit(text_[pos_])) return invalid(text_[pos_], "in numeric literal");
    }
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    if (!atEnd() && text_[pos_] == '.') {
      ++pos_;
      if (atEnd()) return unexpectedEnd();
      if (!isDigit(text_[pos_]))
        return invalid(text_[pos_], "after decimal point in numeric literal");
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (atEnd()) return unexpectedEnd();
      if (!isDigit(text_[pos_])) return invalid(text_[pos_], "in exponent of numeric literal");
      while (!atEnd() && isDigit(text_[pos_])) ++pos_;
    }
    return Error::none();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string containers_;
};

const char* kindName(JsonCursor::Kind kind) {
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
      return "bool";
    case JsonCursor::Kind::null:
      return "null";
  }
  return "value";
}

char32_t foldToAscii(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == 0x212A) return 'k';  // KELVIN SIGN
  if (c == 0x017F) return 's';  // LATIN SMALL LETTER LONG S
  return c;
}

}  // namespace

Error validateJson(std::string_view text) {
  return Validator(text).run();
}

void JsonCursor::skipSpace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
}

JsonCursor::Kind JsonCursor::peekKind() {
  skipSpace();
  switch (text_[pos_]) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::string;
    case 't':
    case 'f':
      return Kind::boolean;
    case 'n':
      return Kind::null;
    default:
      return Kind::number;
  }
}

void JsonCursor::readNull() {
  skipSpace();
  pos_ += 4;
}

bool JsonCursor::readBool() {
  skipSpace();
  bool value = text_[pos_] == 't';
  pos_ += value ? 4 : 5;
  return value;
}

std::string_view JsonCursor::readNumberToken() {
  skipSpace();
  std::size_t start = pos_;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (!isDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') break;
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

std::string JsonCursor::readString() {
  std::string out;
  readString(out);
  return out;
}

std::optional<std::string_view> JsonCursor::readPlainString() {
  skipSpace();
  // The validator has made sure that a closing quote follows; the first quote ends the string
  // unless an escape comes before it.
  const std::size_t start = pos_ + 1;
  const auto* close =
      static_cast<const char*>(std::memchr(text_.data() + start, '"', text_.size() - start));
  const std::size_t end = static_cast<std::size_t>(close - text_.data());
  const std::string_view text = text_.substr(start, end - start);
  if (text.find('\\') != std::string_view::npos) return std::nullopt;
  pos_ = end + 1;
  return text;
}

void JsonCursor::readString(std::string& out) {
  skipSpace();
  ++pos_;  // opening quote
  out.clear();
  for (;;) {
    // A run of ASCII and whole characters, copied in one go, up to the closing quote or an
    // escape (the validator has made sure of both) or a byte that starts no valid character.
    const std::size_t start = pos_;
    for (;;) {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte < 0x80) {
        if (byte == '"' || byte == '\\') break;
        ++pos_;
        continue;
      }
      const std::size_t length = multiByteLength(text_, pos_);
      if (length == 0) break;
      pos_ += length;
    }
    out.append(text_.data() + start, pos_ - start);
    const char stop = text_[pos_];
    if (stop == '"') {
      ++pos_;
      return;
    }
    if (stop != '\\') {
      appendRune(out, replacementCharacter);
      ++pos_;
      continue;
    }
    char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::size_t at) {
          char32_t v = 0;
          for (std::size_t k = 0; k < 4; ++k)
            v = v * 16 + static_cast<char32_t>(hexValue(text_[at + k]));
          return v;
        };
        char32_t unit = hex4(pos_);
        pos_ += 4;
        if (unit >= 0xD800 && unit < 0xDC00 && pos_ + 6 <= text_.size() && text_[pos_] == '\\' &&
            text_[pos_ + 1] == 'u') {
          char32_t low = hex4(pos_ + 2);
          if (low >= 0xDC00 && low < 0xE000) {
            pos_ += 6;
            appendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            break;
          }
        }
        // appendRune writes U+FFFD for an unpaired surrogate.
        appendRune(out, unit);
        break;
      }
      default:
        out += e;
        break;  // '"', '\\' and '/'
    }
  }
}

void JsonCursor::skipValue() {
  skipSpace();
  char c = text_[pos_];
  if (c == '"') {
    (void)readString();
    return;
  }
  if (c != '{' && c != '[') {
    while (pos_ < text_.size() && !isSpace(text_[pos_]) && text_[pos_] != ',' &&
           text_[pos_] != '}' && text_[pos_] != ']')
      ++pos_;
    return;
  }
  std::size_t depth = 0;
  do {
    c = text_[pos_];
    if (c == '"') {
      ++pos_;
      while (text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
    ++pos_;
  } while (depth > 0);
}

void JsonCursor::beginObject() {
  skipSpace();
  ++pos_;
}

bool JsonCursor::nextMember(std::string& name) {
  skipSpace();
  if (text_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') ++pos_;
  readString(name);
  skipSpace();
  ++pos_;  // colon
  return true;
}

void JsonCursor::beginArray() {
  skipSpace();
  ++pos_;
}

bool JsonCursor::nextElement() {
  skipSpace();
  if (text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') ++pos_;
  return true;
}

bool jsonNameMatches(std::string_view member, std::string_view field) {
  // Field names are ASCII, and the only characters outside ASCII that fold into it (U+212A,
  // U+017F) take more than one byte: a shorter name never matches, and one of the same length
  // only by ASCII letter case.
  if (member.size() < field.size()) return false;
  if (member.size() == field.size()) {
    for (std::size_t k = 0; k < field.size(); ++k) {
      if (foldToAscii(static_cast<unsigned char>(member[k])) !=
          foldToAscii(static_cast<unsigned char>(field[k])))
        return false;
    }
    return true;
  }
  std::size_t i = 0;
  for (char f : field) {
    if (i >= member.size()) return false;
    DecodedRune r = decodeRune(member, i);
    if (foldToAscii(r.rune) != foldToAscii(static_cast<unsigned char>(f))) return false;
    i += r.length;
  }
  return i == member.size();
}

Error jsonKindError(JsonCursor::Kind kind, std::string_view field, std::string_view type) {
  std::string text = "json: cannot unmarshal ";
  text += kindName(kind);
  if (!field.empty()) {
    text += " into field ";
    text += field;
  }
  text += " of type ";
  text += type;
  return Error(text);
}

Error decodeJsonField(JsonCursor& in, std::string_view field, std::string& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::string) return jsonKindError(kind, field, "string");
  in.readString(out);
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field, bool& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::boolean) return jsonKindError(kind, field, "bool");
  out = in.readBool();
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field, std::int64_t& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::number) return jsonKindError(kind, field, "int64");
  std::string_view token = in.readNumberToken();
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size())
    return Error("json: cannot unmarshal number " + std::string(token) + " into field " +
                 std::string(field) + " of type int64");
  out = value;
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field, double& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::number) return jsonKindError(kind, field, "float64");
  // The validator has checked the token's form.
  const std::string_view token = in.readNumberToken();
#ifdef __cpp_lib_to_chars
  // Where the library parses floating point, it does so without a copy. It reports values too
  // small as well as too large as out of range; strtod below tells the two apart.
  {
    double parsed = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (ec == std::errc() && end == token.data() + token.size()) {
      out = parsed;
      return Error::none();
    }
  }
#endif
  // strtod needs a terminated copy; most tokens fit the buffer on the stack.
  char shortCopy[64];
  std::string longCopy;
  const char* terminated = shortCopy;
  if (token.size() < sizeof shortCopy) {
    token.copy(shortCopy, token.size());
    shortCopy[token.size()] = '\0';
  } else {
    longCopy.assign(token);
    terminated = longCopy.c_str();
  }
  double value = std::strtod(terminated, nullptr);
  if (!std::isfinite(value))
    return Error("json: cannot unmarshal number " + std::string(token) + " into field " +
                 std::string(field) + " of type float64");
  out = value;
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field, Json::Bytes& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    out.data.clear();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::string) return jsonKindError(kind, field, "bytes");
  auto decoded = decodeBase64(in.readString());
  if (!decoded.ok()) return decoded.error();
  out.data = decoded.take();
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field,
                      std::optional<std::vector<std::string>>& out) {
  auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    out.reset();
    return Error::none();
  }
  if (kind != JsonCursor::Kind::array) return jsonKindError(kind, field, "list of strings");
  out.emplace();
  in.beginArray();
  while (in.nextElement()) {
    std::string item;
    if (Error e = decodeJsonField(in, field, item)) return e;
    out->push_back(std::move(item));
  }
  return Error::none();
}

}  // namespace tavolin
