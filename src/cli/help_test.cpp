#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/display/display_width.h"

namespace tavolin::cli {
namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The command words of helpText, as its entries start: "  tavolin-nm [--host ...] send ...".
std::vector<std::string> commandsOf(std::string_view text) {
  std::vector<std::string> commands;
  for (const auto& line : linesOf(text)) {
    if (!line.starts_with("  tavolin-nm ")) continue;
    std::string_view words = std::string_view(line).substr(13);
    if (words.starts_with("[--host \"CMD ARGS\"] ")) words.remove_prefix(20);
    commands.emplace_back(words.substr(0, words.find(' ')));
  }
  return commands;
}

TEST(Help, EveryLineFitsEightyColumns) {
  const std::vector<std::string> commands = commandsOf(helpText);
  EXPECT_EQ(commands.size(), 11u) << ::testing::PrintToString(commands);
  std::vector<std::string> texts{std::string(helpText)};
  for (const auto& command : commands) {
    auto part = commandHelp(command, "tavolin-nm");
    ASSERT_TRUE(part) << command;
    texts.push_back(*part);
  }
  for (const auto& text : texts)
    for (const auto& line : linesOf(text)) EXPECT_LE(displayWidth(line), 80u) << line;
}

TEST(Help, ACommandsPartNamesTheWholeTextAsItCanBeTyped) {
  const auto part = commandHelp("clean", "\"/Users/me/Library/Application Support/X/tavolin-nm\"");
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->starts_with("Usage:\n  tavolin-nm clean\n")) << *part;
  EXPECT_TRUE(
      part->ends_with("\n\nFor the options and exit statuses, run: "
                      "\"/Users/me/Library/Application Support/X/tavolin-nm\" help\n"))
      << *part;
  EXPECT_FALSE(commandHelp("fetch", "tavolin-nm"));
}

}  // namespace
}  // namespace tavolin::cli
