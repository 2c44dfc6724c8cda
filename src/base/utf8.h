#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct DecodedRune {
  char32_t rune;       // replacementCharacter for a byte that starts no valid sequence
  std::size_t length;  // bytes consumed: 1 to 4, 1 for an invalid byte
};

// Decodes the character at text[pos] (pos < text.size()). Overlong forms, surrogates and values
// above U+10FFFF are invalid; each invalid byte decodes on its own as U+FFFD.
DecodedRune decodeRune(std::string_view text, std::size_t pos);

// The length of the valid character that starts at text[pos], a byte of 0x80 or more, or 0 when
// that byte starts none. The common two- and three-byte forms are checked here, in the caller.
inline std::size_t multiByteLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t left = text.size() - pos;
  const auto continues = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80;
  };
  // Lead bytes that allow any continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continues(1) ? 2 : 0;
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED)
    return left >= 3 && continues(1) && continues(2) ? 3 : 0;
  const DecodedRune decoded = decodeRune(text, pos);
  return decoded.length == 1 ? 0 : decoded.length;
}

// Appends the UTF-8 form of rune; surrogates and values above U+10FFFF append U+FFFD.
void appendRune(std::string& out, char32_t rune);

// The length of the longest start of text that is valid UTF-8.
std::size_t validUtf8Length(std::string_view text);

// Appends text with every invalid byte replaced by U+FFFD; toValidUtf8 returns it.
void appendValidUtf8(std::string& out, std::string_view text);
std::string toValidUtf8(std::string_view text);

// A character in U+0000..U+001F or U+007F..U+009F of valid UTF-8 (invalid bytes never count).
bool hasControlCharacter(std::string_view text);

}  // namespace tavolin
