#include "cli/options.h"

#include <algorithm>

#include "cli/text.h"

namespace tavolin::cli {

std::optional<std::string> Arguments::value(std::string_view name) const {
  auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

Result<Arguments> parseArguments(std::span<const std::string> args,
                                 std::span<const std::string_view> valueOptions,
                                 std::span<const std::string_view> flagOptions) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
    if (optionsEnded || !looksLikeOption) {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    const std::string_view text = arg;
    const auto equals = text.find('=');
    const std::string_view name =
        text.starts_with("--")
            ? text.substr(2, equals == std::string_view::npos ? text.npos : equals - 2)
            : std::string_view();
    const auto listed = [&](std::span<const std::string_view> list) {
      return !name.empty() && std::find(list.begin(), list.end(), name) != list.end();
    };
    const bool isFlag = listed(flagOptions);
    if (!isFlag && !listed(valueOptions)) {
      const std::string_view shown = text.substr(0, equals);
      return Error(joinText({"unknown option ", shown}));
    }
    if (parsed.values.find(name) != parsed.values.end() || parsed.flag(name))
      return Error(joinText({"option --", name, " is given twice"}));
    if (isFlag) {
      if (equals != std::string_view::npos)
        return Error(joinText({"option --", name, " takes no value"}));
      parsed.flags.emplace(name);
      continue;
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = std::string(text.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Error(joinText({"option --", name, " needs a value"}));
    }
    parsed.values.emplace(std::string(name), std::move(value));
  }
  return parsed;
}

}  // namespace tavolin::cli
