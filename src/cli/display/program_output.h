#pragma once

// Lines that another program printed, made fit to show on the terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin::cli {

// text up to its first line end, "\r" or "\n".
std::string_view firstLineOf(std::string_view text);

// line cut to at most maxBytes bytes, its control bytes shown as "?".
std::string shownLine(std::string_view line, std::size_t maxBytes);

}  // namespace tavolin::cli
