#include "cli/display/display_width.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/display/display_width_table.h"

namespace tavolin::cli {
namespace {

const std::string womanTechnologist = "\U0001F469\u200D\U0001F4BB";  // a ZWJ sequence

TEST(DisplayWidth, ComesFromUnicodeDataWhateverTheLocale) {
  struct Case {
    std::string text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"Clip_20260101-1.mp4", 19},
      {"日本語のタイトル", 16},
      {"한국어", 6},
      {"ＡＢ", 4},                  // fullwidth
      {"ｱｲ", 2},                    // halfwidth katakana
      {"Cafe\u0301 Zoe\u0308", 8},  // combining accents
      {"\u20DD", 0},                // enclosing mark
      {"\U0001F600", 2},            // emoji presentation
      {womanTechnologist, 4},       // two wide emoji; the joiner takes nothing
      {"\u2764\uFE0F", 1},          // the variation selector takes nothing
      {"a\u00ADb", 3},              // a soft hyphen shows as a hyphen
      {"\xFF\xFE", 2},              // invalid bytes: one column each
      {"\xE6\x97", 2},              // a cut sequence
      {"a\xC0\xAF"
       "b",
       4},                      // an overlong form
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(DisplayWidth, TheTableIsSortedWithoutOverlaps) {
  char32_t next = 0;
  for (const auto& range : widthRanges) {
    EXPECT_GE(range.first, next);
    EXPECT_LE(range.first, range.last);
    EXPECT_TRUE(range.width == 0 || range.width == 2);
    next = range.last + 1;
  }
  EXPECT_EQ(codePointWidth(0x4E00), 2u);
  EXPECT_EQ(codePointWidth(0x3FFFD), 2u);
  EXPECT_EQ(codePointWidth(0x10FFFF), 1u);
}

TEST(DisplayWidth, FittingCutsBetweenCharactersAndLeavesTheLastColumnFree) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string fitted;
  } cases[] = {
      {"abcdef", 4, "abc"},
      {"abc", 4, "abc"},
      {"日本語", 7, "日本語"},
      {"日本語", 6, "日本"},
      {"日本語", 4, "日"},
      {"a日本", 3, "a"},
      {"e\u0301e\u0301", 2, "e\u0301"},  // a mark stays with its letter
      {"a" + womanTechnologist, 4, "a\U0001F469\u200D"},
      {"\xFF\xFE\xFD", 3, "\xFF\xFE"},
      {"ab", 1, "a"},
      {"ab", 0, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitToWidth(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
    EXPECT_LT(displayWidth(fitToWidth(c.text, c.columns)), std::max<std::size_t>(c.columns, 2));
  }
}

TEST(DisplayWidth, ScreenRowsFollowTheTerminalsWrapping) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::size_t rows;
  } cases[] = {
      {"", 10, 1},
      {"abcdefghij", 10, 1},  // the last column filled: no row more
      {"abcdefghijk", 10, 2},
      {"abcdefgh日", 10, 1},
      {"abcdefghi日", 10, 2},  // a wide character does not fit in the last column
      {"日本語日本語", 5, 3},
      {"e\u0301e\u0301e\u0301", 3, 1},
      {std::string(25, '\xFF'), 10, 3},
      {"日", 1, 1},
      {"abc", 0, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screenRows(c.text, c.columns), c.rows) << c.text << " in " << c.columns;
}

}  // namespace
}  // namespace tavolin::cli
