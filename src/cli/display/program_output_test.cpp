#include "cli/display/program_output.h"

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

TEST(ProgramOutput, LinesAreCutAndTheirControlBytesMasked) {
  using namespace std::string_view_literals;
  EXPECT_EQ(firstLineOf("2023.03.04\nmore"), "2023.03.04");
  EXPECT_EQ(firstLineOf("one\rtwo\n"), "one");
  EXPECT_EQ(firstLineOf(""), "");
  EXPECT_EQ(shownLine("a\tb\x1b[31mc\x7f\0d"sv, 100), "a?b?[31mc??d");
  EXPECT_EQ(shownLine("abcdef", 4), "abcd");
  // Bytes above ASCII are text, not control.
  EXPECT_EQ(shownLine("caf\xc3\xa9", 100), "caf\xc3\xa9");
}

}  // namespace
}  // namespace tavolin::cli
