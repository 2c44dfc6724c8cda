#pragma once

// Splitting text into fields at runs of white space.

#include <string_view>

namespace tavolin {

// White space: the ASCII space, tab, line feed, vertical tab, form feed and carriage return,
// U+0085, U+00A0, and the Unicode space separators, line separator and paragraph separator.
bool isWhiteSpace(char32_t c);

struct FirstField {
  std::string_view field;  // empty when text holds nothing but white space
  bool anotherFollows = false;
};

// The first field of text split at runs of white space (in UTF-8; a byte that is not valid
// UTF-8 is no white space), and whether a second field follows it.
FirstField firstField(std::string_view text);

}  // namespace tavolin
