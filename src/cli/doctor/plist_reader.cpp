#include "cli/doctor/plist_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

// What a value is, in both forms.
enum class ValueKind {
  yes,
  no,
  null,
  integer,
  real,
  date,
  data,
  string,
  uid,
  array,
  set,
  dictionary,
  unknown
};

std::string_view kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::yes:
    case ValueKind::no:
      return "a boolean";
    case ValueKind::null:
      return "null";
    case ValueKind::integer:
      return "an integer";
    case ValueKind::real:
      return "a real number";
    case ValueKind::date:
      return "a date";
    case ValueKind::data:
      return "data";
    case ValueKind::string:
      return "a string";
    case ValueKind::uid:
      return "a UID";
    case ValueKind::array:
      return "an array";
    case ValueKind::set:
      return "a set";
    case ValueKind::dictionary:
      return "a dictionary";
    case ValueKind::unknown:
      break;
  }
  return "a value of an unknown kind";
}

// The value found under the key (the last one), as the answer.
Result<PlistBoolean> answer(std::optional<ValueKind> found, std::string_view key) {
  if (!found) return PlistBoolean::absent;
  if (*found == ValueKind::yes) return PlistBoolean::yes;
  if (*found == ValueKind::no) return PlistBoolean::no;
  return Error(joinText({quoted(key), " is ", kindName(*found), ", not a boolean"}));
}

Error topLevelIs(ValueKind kind) {
  return Error(joinText({"the top level is ", kindName(kind), ", not a dictionary"}));
}

// Something other than an array under the key, as the answer.
PlistStrings notAnArray(ValueKind kind) {
  PlistStrings found;
  found.holds = PlistStrings::Holds::other;
  found.otherKind = std::string(kindName(kind));
  return found;
}

Error tooManyItems(std::string_view key) {
  return Error(joinText({"the array under ", quoted(key), " has more than ",
                         std::to_string(maxPlistArrayItems), " items"}));
}

Error tooLongString(std::string_view key) {
  return Error(joinText({"the array under ", quoted(key), " holds a string of more than ",
                         std::to_string(maxPlistStringSize), " bytes"}));
}

// ---- The binary form ----
//
// "bplist0" and a version digit, then the objects, then a table of each object's offset, then a
// 32-byte trailer: 6 bytes of which the last two give the width of an offset and of an object
// reference (1 to 8 bytes each), and three big-endian 8-byte numbers: the count of objects, the
// top-level object's reference and the offset table's position. An object begins with a marker
// byte whose high four bits tell its kind and whose low four bits its length, or 0xF when an
// integer object with the length follows. A dictionary of n entries holds n key references, then
// n value references; an array of n items, n references. A string's length counts its bytes
// (ASCII) or its big-endian UTF-16 units.

constexpr std::string_view binaryMagic = "bplist0";
constexpr std::size_t binaryHeaderSize = 8;
constexpr std::size_t trailerSize = 32;

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Error cutShort() {
  return Error("the binary property list is cut short or points outside itself");
}

struct BinaryObject {
  unsigned char marker = 0;
  std::uint64_t length = 0;  // of a string, array or dictionary: its bytes, units, items or entries
  std::size_t body = 0;      // where what follows the marker and length begins
};

ValueKind binaryKind(unsigned char marker) {
  switch (marker >> 4) {
    case 0x0:
      return marker == 0x08 ? ValueKind::no : marker == 0x09 ? ValueKind::yes : ValueKind::null;
    case 0x1:
      return ValueKind::integer;
    case 0x2:
      return ValueKind::real;
    case 0x3:
      return ValueKind::date;
    case 0x4:
      return ValueKind::data;
    case 0x5:
    case 0x6:
    case 0x7:
      return ValueKind::string;
    case 0x8:
      return ValueKind::uid;
    case 0xA:
      return ValueKind::array;
    case 0xB:
    case 0xC:
      return ValueKind::set;
    case 0xD:
      return ValueKind::dictionary;
    default:
      return ValueKind::unknown;
  }
}

class BinaryPlist {
 public:
  explicit BinaryPlist(std::string_view bytes) : bytes_(bytes) {}

  Error readTrailer() {
    if (bytes_.size() < binaryHeaderSize + 2 + trailerSize) return cutShort();
    const std::size_t trailer = bytes_.size() - trailerSize;
    offsetWidth_ = static_cast<unsigned char>(bytes_[trailer + 6]);
    refWidth_ = static_cast<unsigned char>(bytes_[trailer + 7]);
    objectCount_ = bigEndian(bytes_, trailer + 8, 8);
    topObject_ = bigEndian(bytes_, trailer + 16, 8);
    const std::uint64_t table = bigEndian(bytes_, trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8)
      return Error("the binary property list's trailer gives an impossible width");
    if (objectCount_ == 0 || topObject_ >= objectCount_)
      return Error("the binary property list's trailer names no top-level object");
    if (table <= binaryHeaderSize || table > trailer ||
        objectCount_ > (trailer - table) / offsetWidth_)
      return cutShort();
    tableStart_ = static_cast<std::size_t>(table);
    return Error::none();
  }

  std::uint64_t topObject() const { return topObject_; }

  // The object that ref names: its marker and, for strings, arrays and dictionaries, its length,
  // which may still reach past the objects (the caller checks what it reads).
  Result<BinaryObject> object(std::uint64_t ref) const {
    if (ref >= objectCount_) return Error("the binary property list refers to a missing object");
    const std::uint64_t offset =
        bigEndian(bytes_, tableStart_ + static_cast<std::size_t>(ref) * offsetWidth_, offsetWidth_);
    if (offset < binaryHeaderSize || offset >= tableStart_) return cutShort();
    BinaryObject found;
    found.marker = static_cast<unsigned char>(bytes_[offset]);
    found.body = static_cast<std::size_t>(offset) + 1;
    found.length = found.marker & 0x0F;
    const unsigned kind = found.marker >> 4;
    const bool lengthFollows = kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xD;
    if (lengthFollows && found.length == 0x0F) {
      // An integer object of 1, 2, 4 or 8 bytes.
      if (found.body >= tableStart_) return cutShort();
      const auto lengthMarker = static_cast<unsigned char>(bytes_[found.body]);
      if (lengthMarker >> 4 != 0x1 || (lengthMarker & 0x0F) > 3)
        return Error("the binary property list gives a length that is not an integer");
      const std::size_t width = std::size_t{1} << (lengthMarker & 0x0F);
      if (width > tableStart_ - found.body - 1) return cutShort();
      found.length = bigEndian(bytes_, found.body + 1, width);
      found.body += 1 + width;
    }
    return found;
  }

  // The object reference at the index'th place of a list that begins at start.
  std::uint64_t refAt(std::size_t start, std::uint64_t index) const {
    return bigEndian(bytes_, start + static_cast<std::size_t>(index) * refWidth_, refWidth_);
  }

  // Whether the references of a dictionary of entries entries, from start, lie before the table.
  bool dictionaryFits(std::size_t start, std::uint64_t entries) const {
    return start <= tableStart_ && entries <= (tableStart_ - start) / (2 * refWidth_);
  }

  // Whether the references of an array of items items, from start, lie before the table.
  bool arrayFits(std::size_t start, std::uint64_t items) const {
    return start <= tableStart_ && items <= (tableStart_ - start) / refWidth_;
  }

  // The text of o, an item of the array under key, when it is a string of bytes or of UTF-16
  // units; nothing for an object of another kind.
  Result<std::optional<std::string>> stringOf(const BinaryObject& o, std::string_view key) const {
    const unsigned kind = o.marker >> 4;
    if (kind != 0x5 && kind != 0x6) return std::optional<std::string>();
    const std::size_t unitSize = kind == 0x5 ? 1 : 2;
    if (o.body > tableStart_ || o.length > (tableStart_ - o.body) / unitSize) return cutShort();
    if (o.length > maxPlistStringSize) return tooLongString(key);
    const auto units = static_cast<std::size_t>(o.length);
    if (kind == 0x5) return std::optional<std::string>(std::string(bytes_.substr(o.body, units)));
    std::string text;
    for (std::size_t i = 0; i < units; ++i) {
      auto unit = static_cast<char32_t>(bigEndian(bytes_, o.body + 2 * i, 2));
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
        const auto low = static_cast<char32_t>(bigEndian(bytes_, o.body + 2 * (i + 1), 2));
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      appendRune(text, unit);  // a lone surrogate as U+FFFD
    }
    if (text.size() > maxPlistStringSize) return tooLongString(key);
    return std::optional<std::string>(std::move(text));
  }

  // Whether o is a string, ASCII or UTF-16, that reads key.
  bool isText(const BinaryObject& o, std::string_view key) const {
    if (o.length != key.size() || o.body > tableStart_) return false;
    const std::size_t room = tableStart_ - o.body;
    switch (o.marker >> 4) {
      case 0x5:
        return key.size() <= room && bytes_.substr(o.body, key.size()) == key;
      case 0x6:
        if (key.size() > room / 2) return false;
        for (std::size_t i = 0; i < key.size(); ++i) {
          if (bigEndian(bytes_, o.body + 2 * i, 2) != static_cast<unsigned char>(key[i]))
            return false;
        }
        return true;
      default:
        return false;
    }
  }

 private:
  std::string_view bytes_;
  std::size_t offsetWidth_ = 0;
  std::size_t refWidth_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  std::size_t tableStart_ = 0;
};

// The value under key in the top-level dictionary, of the last entry whose key reads it; nothing
// when none does.
Result<std::optional<BinaryObject>> binaryValue(const BinaryPlist& plist, std::string_view key) {
  auto top = plist.object(plist.topObject());
  if (!top.ok()) return top.error();
  const BinaryObject& dictionary = top.value();
  if (binaryKind(dictionary.marker) != ValueKind::dictionary)
    return topLevelIs(binaryKind(dictionary.marker));
  const std::uint64_t entries = dictionary.length;
  if (!plist.dictionaryFits(dictionary.body, entries)) return cutShort();

  std::optional<std::uint64_t> matching;  // the last entry whose key is key
  for (std::uint64_t i = 0; i < entries; ++i) {
    auto name = plist.object(plist.refAt(dictionary.body, i));
    if (!name.ok()) return name.error();
    if (plist.isText(name.value(), key)) matching = i;
  }
  if (!matching) return std::optional<BinaryObject>();
  auto value = plist.object(plist.refAt(dictionary.body, entries + *matching));
  if (!value.ok()) return value.error();
  return std::optional<BinaryObject>(value.value());
}

Result<PlistBoolean> readBinaryBoolean(std::string_view bytes, std::string_view key) {
  BinaryPlist plist(bytes);
  if (Error e = plist.readTrailer()) return e;
  auto value = binaryValue(plist, key);
  if (!value.ok()) return value.error();
  if (!value.value()) return PlistBoolean::absent;
  return answer(binaryKind(value.value()->marker), key);
}

Result<PlistStrings> readBinaryStrings(std::string_view bytes, std::string_view key) {
  BinaryPlist plist(bytes);
  if (Error e = plist.readTrailer()) return e;
  auto value = binaryValue(plist, key);
  if (!value.ok()) return value.error();
  if (!value.value()) return PlistStrings();
  const BinaryObject& array = *value.value();
  if (binaryKind(array.marker) != ValueKind::array) return notAnArray(binaryKind(array.marker));
  if (!plist.arrayFits(array.body, array.length)) return cutShort();
  if (array.length > maxPlistArrayItems) return tooManyItems(key);

  PlistStrings found;
  found.holds = PlistStrings::Holds::array;
  for (std::uint64_t i = 0; i < array.length; ++i) {
    auto item = plist.object(plist.refAt(array.body, i));
    if (!item.ok()) return item.error();
    auto text = plist.stringOf(item.value(), key);
    if (!text.ok()) return text.error();
    if (text.value())
      found.strings.push_back(std::move(*text.value()));
    else
      ++found.otherItems;
  }
  return found;
}

// ---- The XML form ----
//
// <?xml ...?> <!DOCTYPE ...> <plist version="1.0"> <dict> <key>K</key> <false/> ... </dict>
// </plist>, with comments anywhere between elements; an array is <array> <string>T</string> ...
// </array>. The text of a key or a string may hold entities, CDATA and comments.

constexpr std::size_t maxDepth = 512;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

Error xmlCutShort() {
  return Error("the XML property list is cut short");
}

std::optional<ValueKind> xmlKind(std::string_view element) {
  if (element == "true") return ValueKind::yes;
  if (element == "false") return ValueKind::no;
  if (element == "integer") return ValueKind::integer;
  if (element == "real") return ValueKind::real;
  if (element == "date") return ValueKind::date;
  if (element == "data") return ValueKind::data;
  if (element == "string") return ValueKind::string;
  if (element == "array") return ValueKind::array;
  if (element == "dict") return ValueKind::dictionary;
  return std::nullopt;
}

struct Tag {
  enum class Type { open, close, empty };  // <a>, </a>, <a/>
  Type type = Type::open;
  std::string_view name;
};

// Text as far as it stays within a limit: what is longer is not kept.
class BoundedText {
 public:
  explicit BoundedText(std::size_t limit) : limit_(limit) {}
  void add(std::string_view piece) {
    if (tooLong_ || text_.size() + piece.size() > limit_) {
      tooLong_ = true;
      return;
    }
    text_.append(piece);
  }
  bool tooLong() const { return tooLong_; }
  const std::string& text() const { return text_; }
  bool reads(std::string_view wanted) const { return !tooLong_ && text_ == wanted; }

 private:
  std::size_t limit_;
  std::string text_;
  bool tooLong_ = false;
};

class XmlPlist {
 public:
  explicit XmlPlist(std::string_view text) : text_(text) {}

  bool startsWithMarkup() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    return pos_ < text_.size() && text_[pos_] == '<';
  }

  // The next tag, past blanks, comments, processing instructions and a document type; anything
  // else between elements is refused.
  Result<Tag> nextTag() {
    if (Error e = skipBetweenElements()) return e;
    if (pos_ >= text_.size()) return xmlCutShort();
    if (text_[pos_] != '<' || at("<!")) return Error("the XML property list has text out of place");
    return readTag();
  }

  // Past the text of a key, up to and with its </key>: whether it reads key.
  Result<bool> keyReads(std::string_view key) {
    BoundedText found(key.size());
    if (Error e = readText("key", "a key", found)) return e;
    return found.reads(key);
  }

  // The items of the array under key that open began, up to and with its </array>.
  Result<PlistStrings> readStrings(const Tag& open, std::string_view key) {
    PlistStrings found;
    found.holds = PlistStrings::Holds::array;
    if (open.type == Tag::Type::empty) return found;
    for (std::size_t items = 0;; ++items) {
      auto next = nextTag();
      if (!next.ok()) return next.error();
      const Tag& item = next.value();
      if (item.type == Tag::Type::close) {
        if (item.name != "array")
          return Error(joinText({"the XML property list closes <array> with </", item.name, ">"}));
        return found;
      }
      const std::optional<ValueKind> kind = xmlKind(item.name);
      if (!kind)
        return Error(
            joinText({"the XML property list has <", item.name, "> where a value belongs"}));
      if (items == maxPlistArrayItems) return tooManyItems(key);
      if (*kind != ValueKind::string) {
        ++found.otherItems;
        if (Error e = skipValue(item, 1)) return e;
        continue;
      }
      BoundedText text(maxPlistStringSize);
      if (item.type == Tag::Type::open) {
        if (Error e = readText("string", "a string", text)) return e;
      }
      if (text.tooLong()) return tooLongString(key);
      found.strings.push_back(text.text());
    }
  }

  // Past the value that open began, whatever it holds; outerLevels elements enclose it below the
  // top-level dictionary.
  Error skipValue(const Tag& open, std::size_t outerLevels = 0) {
    if (open.type == Tag::Type::empty) return Error::none();
    std::vector<std::string_view> openElements{open.name};
    while (!openElements.empty()) {
      const std::size_t lt = text_.find('<', pos_);
      if (lt == std::string_view::npos) return xmlCutShort();
      pos_ = lt;
      if (at("<!--")) {
        if (Error e = skipPast("-->")) return e;
      } else if (at("<![CDATA[")) {
        if (Error e = skipPast("]]>")) return e;
      } else if (at("<?")) {
        if (Error e = skipPast("?>")) return e;
      } else {
        auto tag = readTag();
        if (!tag.ok()) return tag.error();
        if (tag.value().type == Tag::Type::open) {
          if (outerLevels + openElements.size() >= maxDepth)
            return Error("the XML property list nests too deeply");
          openElements.push_back(tag.value().name);
        } else if (tag.value().type == Tag::Type::close) {
          if (tag.value().name != openElements.back())
            return Error(joinText({"the XML property list closes <", openElements.back(),
                                   "> with </", tag.value().name, ">"}));
          openElements.pop_back();
        }
      }
    }
    return Error::none();
  }

  // Nothing but blanks, comments and processing instructions is left.
  Error finish() {
    if (Error e = skipBetweenElements()) return e;
    if (pos_ < text_.size()) return Error("the XML property list goes on after its end");
    return Error::none();
  }

 private:
  bool at(std::string_view prefix) const { return text_.substr(pos_, prefix.size()) == prefix; }

  // Past the text of an element (what: "a key"), up to and with its end tag, into out.
  Error readText(std::string_view element, std::string_view what, BoundedText& out) {
    for (;;) {
      const std::size_t lt = text_.find('<', pos_);
      if (lt == std::string_view::npos) return xmlCutShort();
      if (Error e = decodeText(text_.substr(pos_, lt - pos_), out)) return e;
      pos_ = lt;
      if (at("<!--")) {
        if (Error e = skipPast("-->")) return e;
      } else if (at("<![CDATA[")) {
        const std::size_t start = pos_ + 9;
        if (Error e = skipPast("]]>")) return e;
        out.add(text_.substr(start, pos_ - 3 - start));
      } else {
        auto tag = readTag();
        if (!tag.ok()) return tag.error();
        if (tag.value().type != Tag::Type::close || tag.value().name != element)
          return Error(joinText({"the XML property list has markup inside ", what}));
        return Error::none();
      }
    }
  }

  // Moves past the next end; fails when there is none.
  Error skipPast(std::string_view end) {
    const std::size_t found = text_.find(end, pos_);
    if (found == std::string_view::npos) return xmlCutShort();
    pos_ = found + end.size();
    return Error::none();
  }

  Error skipBetweenElements() {
    for (;;) {
      while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
      Error e;
      if (at("<!--")) {
        e = skipPast("-->");
      } else if (at("<?")) {
        e = skipPast("?>");
      } else if (at("<!DOCTYPE") && !elementSeen_) {
        // Before the first element only. A document type with an internal subset ends with "]>".
        const std::size_t bracket = text_.find('[', pos_);
        const std::size_t close = text_.find('>', pos_);
        e = bracket < close ? skipPast("]>") : skipPast(">");
      } else {
        return Error::none();
      }
      if (e) return e;
    }
  }

  // The tag at pos_ ('<'); attributes are passed over.
  Result<Tag> readTag() {
    Tag tag;
    std::size_t i = pos_ + 1;
    if (i < text_.size() && text_[i] == '/') {
      tag.type = Tag::Type::close;
      ++i;
    }
    const std::size_t nameStart = i;
    while (i < text_.size() && !isBlank(text_[i]) && text_[i] != '/' && text_[i] != '>' &&
           text_[i] != '<')
      ++i;
    tag.name = text_.substr(nameStart, i - nameStart);
    char quote = 0;
    bool slash = false;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      } else if (c == '<') {
        return Error("the XML property list has a malformed tag");
      } else if (!isBlank(c)) {
        slash = c == '/';
      }
    }
    if (i >= text_.size()) return xmlCutShort();
    if (tag.name.empty()) return Error("the XML property list has a tag without a name");
    if (slash) {
      if (tag.type == Tag::Type::close) return Error("the XML property list has a malformed tag");
      tag.type = Tag::Type::empty;
    }
    pos_ = i + 1;
    elementSeen_ = true;
    return tag;
  }

  // Text with its entities replaced.
  static Error decodeText(std::string_view text, BoundedText& out) {
    for (;;) {
      const std::size_t amp = text.find('&');
      out.add(text.substr(0, amp));
      if (amp == std::string_view::npos) return Error::none();
      const std::size_t semicolon = text.find(';', amp);
      // The longest entity is "&#x10FFFF;".
      if (semicolon == std::string_view::npos || semicolon - amp > 9)
        return Error("the XML property list has a malformed entity");
      const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
      text.remove_prefix(semicolon + 1);
      if (name == "lt") {
        out.add("<");
      } else if (name == "gt") {
        out.add(">");
      } else if (name == "amp") {
        out.add("&");
      } else if (name == "quot") {
        out.add("\"");
      } else if (name == "apos") {
        out.add("'");
      } else {
        auto rune = characterReference(name);
        if (!rune.ok()) return rune.error();
        std::string encoded;
        appendRune(encoded, rune.value());
        out.add(encoded);
      }
    }
  }

  // "#65" or "#x41": the character it names.
  static Result<char32_t> characterReference(std::string_view name) {
    const Error malformed("the XML property list has a malformed entity");
    if (name.size() < 2 || name[0] != '#') return malformed;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return malformed;
    char32_t rune = 0;
    for (char c : digits) {
      unsigned digit = 0;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (hex && c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else
        return malformed;
      rune = rune * (hex ? 16 : 10) + digit;  // at most 7 digits: no overflow
    }
    if (rune == 0 || rune > 0x10FFFF) return malformed;
    return rune;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool elementSeen_ = false;  // a document type stands before the first element alone
};

// Reads the whole document, handing the value under each key that reads key to take(plist, tag,
// kind), which moves past it; the values under other keys are passed over.
template <class Take>
Error readXmlDictionary(std::string_view text, std::string_view key, Take&& take) {
  XmlPlist plist(text);
  if (!plist.startsWithMarkup()) return Error("neither an XML nor a binary property list");
  auto tag = plist.nextTag();
  if (!tag.ok()) return tag.error();
  const bool wrapped = tag.value().name == "plist";
  if (wrapped) {
    if (tag.value().type != Tag::Type::open) return Error("the property list is empty");
    tag = plist.nextTag();
    if (!tag.ok()) return tag.error();
  }
  const std::optional<ValueKind> top = xmlKind(tag.value().name);
  if (!top || tag.value().type == Tag::Type::close)
    return Error(joinText(
        {"neither an XML nor a binary property list (it begins with <", tag.value().name, ">)"}));
  if (*top != ValueKind::dictionary) return topLevelIs(*top);

  if (tag.value().type == Tag::Type::open) {
    for (;;) {
      auto name = plist.nextTag();
      if (!name.ok()) return name.error();
      if (name.value().type == Tag::Type::close && name.value().name == "dict") break;
      if (name.value().name != "key" || name.value().type == Tag::Type::close)
        return Error(joinText({"the XML property list has <", name.value().name,
                               "> where a dictionary key belongs"}));
      bool reads = key.empty();
      if (name.value().type == Tag::Type::open) {
        auto reading = plist.keyReads(key);
        if (!reading.ok()) return reading.error();
        reads = reading.value();
      }
      auto value = plist.nextTag();
      if (!value.ok()) return value.error();
      const std::optional<ValueKind> kind = xmlKind(value.value().name);
      if (value.value().type == Tag::Type::close)
        return Error("the XML property list has a dictionary key without a value");
      if (!kind)
        return Error(joinText(
            {"the XML property list has <", value.value().name, "> where a value belongs"}));
      if (Error e = reads ? take(plist, value.value(), *kind) : plist.skipValue(value.value()))
        return e;
    }
  }
  if (wrapped) {
    auto end = plist.nextTag();
    if (!end.ok()) return end.error();
    if (end.value().type != Tag::Type::close || end.value().name != "plist")
      return Error("the XML property list holds more than one value");
  }
  return plist.finish();
}

Result<PlistBoolean> readXmlBoolean(std::string_view text, std::string_view key) {
  std::optional<ValueKind> found;  // under the last key that reads key
  Error e = readXmlDictionary(text, key, [&](XmlPlist& plist, const Tag& value, ValueKind kind) {
    found = kind;
    return plist.skipValue(value);
  });
  if (e) return e;
  return answer(found, key);
}

Result<PlistStrings> readXmlStrings(std::string_view text, std::string_view key) {
  PlistStrings found;  // under the last key that reads key
  Error e = readXmlDictionary(text, key, [&](XmlPlist& plist, const Tag& value, ValueKind kind) {
    if (kind != ValueKind::array) {
      found = notAnArray(kind);
      return plist.skipValue(value);
    }
    auto items = plist.readStrings(value, key);
    if (!items.ok()) return items.error();
    found = items.take();
    return Error::none();
  });
  if (e) return e;
  return found;
}

// Which form bytes are in, from their first bytes; a binary one of another version is refused.
enum class Form { xml, binary };

Result<Form> formOf(std::string_view bytes) {
  if (bytes.substr(0, binaryMagic.size()) == binaryMagic) return Form::binary;
  if (bytes.substr(0, 6) == "bplist")
    return Error("a binary property list of a version this reader does not know");
  return Form::xml;
}

}  // namespace

Result<PlistBoolean> readPlistBoolean(std::string_view bytes, std::string_view key) {
  auto form = formOf(bytes);
  if (!form.ok()) return form.error();
  return form.value() == Form::binary ? readBinaryBoolean(bytes, key) : readXmlBoolean(bytes, key);
}

Result<PlistStrings> readPlistStrings(std::string_view bytes, std::string_view key) {
  auto form = formOf(bytes);
  if (!form.ok()) return form.error();
  return form.value() == Form::binary ? readBinaryStrings(bytes, key) : readXmlStrings(bytes, key);
}

}  // namespace tavolin::cli
