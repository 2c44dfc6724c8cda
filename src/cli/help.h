#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolin::cli {

// The text of "tavolin-nm --help": commands, options and exit statuses.
extern const std::string_view helpText;

// The part of helpText about one command ("tavolin-nm help send", "tavolin-nm send --help"):
// its usage lines under "Usage:" and the command that shows the whole text, run by the words nm
// ("tavolin-nm", or the installed program's path as one shell word). None for an unknown command.
std::optional<std::string> commandHelp(std::string_view command, std::string_view nm);

}  // namespace tavolin::cli
