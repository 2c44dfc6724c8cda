#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolin::cli {

// The text of "tavolin-nm --help": commands, options and exit statuses.
extern const std::string_view helpText;

// The part of helpText about one command ("tavolin-nm help send", "tavolin-nm send --help"):
// its usage lines under "Usage:" and a pointer to the whole text. None for an unknown command.
std::optional<std::string> commandHelp(std::string_view command);

}  // namespace tavolin::cli
