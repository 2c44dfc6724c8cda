#pragma once

#include <string_view>

namespace tavolin::cli {

// The text of "tavolin-nm --help": commands, options and exit statuses.
extern const std::string_view helpText;

}  // namespace tavolin::cli
