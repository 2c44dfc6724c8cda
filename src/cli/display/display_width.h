#pragma once

// How many terminal columns text takes, from Unicode's own data (East Asian Width and the general
// categories), whatever the locale: 2 for wide and fullwidth characters, 0 for combining marks and
// format characters (zero width joiner, variation selectors), 1 for everything else and for each
// byte that is not part of valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin::cli {

std::size_t codePointWidth(char32_t codePoint);
std::size_t displayWidth(std::string_view text);

// The longest start of text, cut between characters, that takes at most columns - 1 columns
// (at least 1), so a line written to a terminal of that width never wraps. Zero-width characters
// that follow the last character kept stay with it.
std::string fitToWidth(std::string_view text, std::size_t columns);

// The screen rows text takes when written from the start of a row of a terminal columns wide
// that wraps long lines: a wide character that does not fit at the end of a row moves to the
// next. At least 1.
std::size_t screenRows(std::string_view text, std::size_t columns);

}  // namespace tavolin::cli
