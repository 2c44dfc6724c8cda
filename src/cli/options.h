#pragma once

// The command line of one command: positional arguments and "--name value" options.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolin::cli {

struct Arguments {
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> values;  // option name (without "--") → value
  bool help = false;                                       // "--help" or "-h" was given

  std::optional<std::string> value(std::string_view name) const;
};

// Reads args, where every option in valueOptions takes a value, as "--name value" or
// "--name=value". "--help" and "-h" set help; "--" ends the options; "-" alone is positional.
// Fails on an option not in the list ("unknown option --x"), an option without its value
// ("option --dir needs a value") and an option given twice ("option --dir is given twice").
Result<Arguments> parseArguments(std::span<const std::string> args,
                                 std::span<const std::string_view> valueOptions);

}  // namespace tavolin::cli
