#pragma once

#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace tavolin::cli {

// Writes text, one JSON value, indented for reading: one member or element a line, two spaces a
// level (no deeper than maxPrettyIndentLevels, so a hostile nesting cannot blow the output up),
// "name": value, members in the order written, empty containers as {} and [], a final newline.
// Strings and numbers are written as the host's writer writes them. The text is checked first;
// a text that is not JSON fails and nothing is written. Output goes out in pieces of bounded
// size, whatever the text's size; no recursion.
Error writePrettyJson(Writer& out, std::string_view text);

inline constexpr std::size_t maxPrettyIndentLevels = 32;

}  // namespace tavolin::cli
