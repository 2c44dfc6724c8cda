#include "base/fields.h"

#include <cstddef>

#include "base/utf8.h"

namespace tavolin {

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The position of the first character at or after pos that is (or is not) white space.
std::size_t skip(std::string_view text, std::size_t pos, bool whiteSpace) {
  while (pos < text.size()) {
    // A byte that is not valid UTF-8 decodes as U+FFFD, which is no white space.
    const DecodedRune r = decodeRune(text, pos);
    const bool space = isWhiteSpace(r.rune);
    if (space != whiteSpace) break;
    pos += r.length;
  }
  return pos;
}

}  // namespace

FirstField firstField(std::string_view text) {
  const std::size_t start = skip(text, 0, true);
  const std::size_t end = skip(text, start, false);
  const std::size_t next = skip(text, end, true);
  return {text.substr(start, end - start), next < text.size()};
}

}  // namespace tavolin
