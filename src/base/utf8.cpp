#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavolin {

namespace {

constexpr DecodedRune invalidByte{replacementCharacter, 1};

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

DecodedRune decodeRune(std::string_view text, std::size_t pos) {
  const std::size_t left = text.size() - pos;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};

  // The lead byte fixes the length and, for the lead bytes that could start an overlong form,
  // a surrogate or a value above U+10FFFF, a narrower range for the second byte.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // below U+0800 is overlong
    if (b0 == 0xED) high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // below U+10000 is overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return invalidByte;  // a continuation byte, C0, C1 or F5..FF
  }
  if (left < length) return invalidByte;

  const unsigned char b1 = byte(1);
  if (b1 < low || b1 > high) return invalidByte;
  char32_t rune = 0;
  switch (length) {
    case 2:
      rune = (char32_t{b0} & 0x1F) << 6 | (char32_t{b1} & 0x3F);
      break;
    case 3: {
      const unsigned char b2 = byte(2);
      if (!isContinuation(b2)) return invalidByte;
      rune = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (char32_t{b2} & 0x3F);
      break;
    }
    default: {
      const unsigned char b2 = byte(2);
      const unsigned char b3 = byte(3);
      if (!isContinuation(b2) || !isContinuation(b3)) return invalidByte;
      rune = (char32_t{b0} & 0x07) << 18 | (char32_t{b1} & 0x3F) << 12 |
             (char32_t{b2} & 0x3F) << 6 | (char32_t{b3} & 0x3F);
      break;
    }
  }
  return {rune, length};
}

void appendRune(std::string& out, char32_t rune) {
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) rune = replacementCharacter;
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (rune < 0x80) {
    put(rune);
  } else if (rune < 0x800) {
    put(0xC0 | rune >> 6);
    put(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    put(0xE0 | rune >> 12);
    put(0x80 | (rune >> 6 & 0x3F));
    put(0x80 | (rune & 0x3F));
  } else {
    put(0xF0 | rune >> 18);
    put(0x80 | (rune >> 12 & 0x3F));
    put(0x80 | (rune >> 6 & 0x3F));
    put(0x80 | (rune & 0x3F));
  }
}

std::size_t validUtf8Length(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time.
    if (pos + 8 <= text.size()) {
      std::uint64_t chunk;
      std::memcpy(&chunk, text.data() + pos, sizeof chunk);
      if ((chunk & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = multiByteLength(text, pos);
    if (length == 0) return pos;
    pos += length;
  }
  return pos;
}

void appendValidUtf8(std::string& out, std::string_view text) {
  for (;;) {
    const std::size_t valid = validUtf8Length(text);
    out.append(text.data(), valid);
    if (valid == text.size()) return;
    appendRune(out, replacementCharacter);
    text.remove_prefix(valid + 1);
  }
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendValidUtf8(out, text);
  return out;
}

bool hasControlCharacter(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return true;
      ++pos;
      continue;
    }
    // C1 controls are C2 80..C2 9F; anything else non-ASCII is either a longer valid sequence
    // or an invalid byte, neither of which is a control character.
    const DecodedRune decoded = decodeRune(text, pos);
    if (decoded.length > 1 && decoded.rune <= 0x9F) return true;
    pos += decoded.length;
  }
  return false;
}

}  // namespace tavolin
