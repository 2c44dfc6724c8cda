#include "cli/display/program_output.h"

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

using namespace std::string_view_literals;

TEST(ProgramOutput, TheFirstLineEndsAtEitherLineEnd) {
  EXPECT_EQ(firstLineOf("2023.03.04\nmore"), "2023.03.04");
  EXPECT_EQ(firstLineOf("one\rtwo\n"), "one");
  EXPECT_EQ(firstLineOf(""), "");
}

TEST(ProgramOutput, ShownLinesAreCutAndCarryNothingATerminalObeys) {
  struct Case {
    std::string_view line;
    std::size_t maxBytes;
    std::string_view shown;
  } cases[] = {
      {"a\tb\x1b[31mc\x7f\0d"sv, 100, "a?b?[31mc??d"},
      {"abcdef", 4, "abcd"},
      // Text above ASCII is text, whatever its width.
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac", 100,
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac"},
      {"\xef\xbf\xbd", 100, "\xef\xbf\xbd"},  // U+FFFD itself is valid
      // C1 controls in UTF-8: U+009B is a CSI to terminals that read C1, U+0085 a line end.
      {"\xc2\x9b"
       "31m red \xc2\x85 next \xc2\x9d"
       "0;title\xc2\x9c",
       100, "?31m red ? next ?0;title?"},
      // Bytes that are not UTF-8, one "?" each: a lone C1 byte, a Latin-1 letter, a cut
      // sequence, an overlong slash.
      {"\x9b"
       "31m caf\xe9 \xe6\x97 \xc0\xaf",
       100, "?31m caf? ?? ??"},
      // Cut between characters, never inside one.
      {"ab\xe6\x97\xa5", 4, "ab"},
      {"ab\xe6\x97\xa5", 5, "ab\xe6\x97\xa5"},
      {"\x1b\x1b\x1b", 2, "??"},
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownLine(c.line, c.maxBytes), c.shown) << c.line;
}

}  // namespace
}  // namespace tavolin::cli
