#pragma once

// Lines that another program printed, made fit to show on the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin::cli {

// text up to its first line end, "\r" or "\n".
std::string_view firstLineOf(std::string_view text);

// line cut between characters to at most maxBytes bytes, and safe to write to a terminal: each
// control character (C0, DEL, and C1 in UTF-8, such as U+009B, which terminals may take for the
// start of an escape sequence) and each byte that is not part of valid UTF-8 shown as "?".
std::string shownLine(std::string_view line, std::size_t maxBytes);

}  // namespace tavolin::cli
