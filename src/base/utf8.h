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
