#include "cli/options.h"

#include <gtest/gtest.h>

#include <array>

namespace tavolin::cli {
namespace {

constexpr std::array<std::string_view, 2> known = {"dir", "chat"};

TEST(Options, ReadsPositionalsAndOptionsInEitherForm) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positionals;
    std::map<std::string, std::string, std::less<>> values;
    bool help;
  } cases[] = {
      {{"a", "--dir", "/x", "b"}, {"a", "b"}, {{"dir", "/x"}}, false},
      {{"--dir=/x=y", "--chat", "Some Chat_42"},
       {},
       {{"dir", "/x=y"}, {"chat", "Some Chat_42"}},
       false},
      {{"--dir", "--chat"}, {}, {{"dir", "--chat"}}, false},  // a value may look like an option
      {{"--dir="}, {}, {{"dir", ""}}, false},
      {{"-", "--", "--dir", "-h"}, {"-", "--dir", "-h"}, {}, false},
      {{"x", "-h"}, {"x"}, {}, true},
      {{"--help"}, {}, {}, true},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(c.args, known);
    ASSERT_TRUE(parsed.ok()) << c.args.front() << ": " << parsed.error().message();
    EXPECT_EQ(parsed.value().positionals, c.positionals) << c.args.front();
    EXPECT_EQ(parsed.value().values, c.values) << c.args.front();
    EXPECT_EQ(parsed.value().help, c.help) << c.args.front();
  }
}

TEST(Options, RefusesWhatItDoesNotKnowOrCannotComplete) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--title", "x"}, "unknown option --title"},
      {{"--title=x"}, "unknown option --title"},
      {{"-x"}, "unknown option -x"},
      {{"---dir", "x"}, "unknown option ---dir"},
      {{"--", "a", "--dir"}, ""},  // after "--" nothing is an option
      {{"a", "--dir"}, "option --dir needs a value"},
      {{"--dir", "a", "--dir=b"}, "option --dir is given twice"},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(c.args, known);
    EXPECT_EQ(parsed.ok() ? std::string() : parsed.error().message(), c.message) << c.args.front();
  }
}

TEST(Options, FlagsStandAloneAmongValueOptions) {
  constexpr std::array<std::string_view, 1> flags = {"no-wait"};
  auto parsed =
      parseArguments(std::vector<std::string>{"u", "--no-wait", "--dir", "/x", "--"}, known, flags);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_TRUE(parsed.value().flag("no-wait"));
  EXPECT_FALSE(parsed.value().flag("dir"));
  EXPECT_EQ(parsed.value().positionals, std::vector<std::string>{"u"});
  EXPECT_EQ(parsed.value().value("dir"), "/x");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--no-wait=yes"}, "option --no-wait takes no value"},
      {{"--no-wait", "--no-wait"}, "option --no-wait is given twice"},
      {{"--no-wait", "a"}, ""},  // the word after a flag is a positional
      {{"--", "--no-wait"}, ""},
      {{"--wait"}, "unknown option --wait"},
  };
  for (const auto& c : cases) {
    auto result = parseArguments(c.args, known, flags);
    EXPECT_EQ(result.ok() ? std::string() : result.error().message(), c.message) << c.args.front();
  }
  // Without the flag listed, it is unknown.
  EXPECT_FALSE(parseArguments(std::vector<std::string>{"--no-wait"}, known).ok());
}

TEST(Options, ValueLooksUpByName) {
  auto parsed = parseArguments(std::vector<std::string>{"--chat", "C_1"}, known);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().value("chat"), "C_1");
  EXPECT_EQ(parsed.value().value("dir"), std::nullopt);
}

}  // namespace
}  // namespace tavolin::cli
