#pragma once

// The command line of one command: positional arguments and "--name value" options.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolin::cli {

struct Arguments {
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> values;  // option name (without "--") → value
  std::set<std::string, std::less<>> flags;                // options given that take no value
  bool help = false;                                       // "--help" or "-h" was given

  std::optional<std::string> value(std::string_view name) const;
  bool flag(std::string_view name) const { return flags.find(name) != flags.end(); }
};

// Reads args, where every option in valueOptions takes a value, as "--name value" or
// "--name=value", and every option in flagOptions stands alone ("--name"). "--help" and "-h" set
// help; "--" ends the options; "-" alone is positional. Fails on an option in neither list
// ("unknown option --x"), an option without its value ("option --dir needs a value"), a flag
// with one ("option --no-wait takes no value") and an option given twice ("option --dir is given
// twice").
Result<Arguments> parseArguments(std::span<const std::string> args,
                                 std::span<const std::string_view> valueOptions,
                                 std::span<const std::string_view> flagOptions = {});

}  // namespace tavolin::cli
