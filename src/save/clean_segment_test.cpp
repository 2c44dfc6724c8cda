#include "save/clean_segment.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CleanSegmentTest, AcceptsOnlyUsableNames) {
  const std::string euro80 = repeat("\u20ac", 80);  // three bytes each
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      // Length counts bytes, not characters.
      {"", false},
      {"a", true},
      {euro80, true},
      {euro80 + "a", false},
      {std::string(240, 'x'), true},
      {std::string(241, 'x'), false},
      // Only the two dot names are refused; other dots and spaces are fine.
      {".", false},
      {"..", false},
      {"...", true},
      {" ", true},
      {".hidden", true},
      {"trailing.", true},
      {" padded ", true},
      // Separators, anywhere in the name.
      {"/", false},
      {"a/b", false},
      {"\\", false},
      {"a\\b", false},
      {":", false},
      {"ba:d", false},
      // Control characters, the C0 and C1 ranges and DEL.
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"end\n", false},
      {"a\x7f", false},
      {"a\u0085b", false},
      {"a\u009fb", false},
      // Neighbours of the control ranges, and bytes that are not UTF-8 at all.
      {"a\u00a0b", true},
      {"a~b", true},
      {"a\x85g", true},    // a lone continuation byte, not U+0085
      {"a\xc2g", true},    // a truncated sequence
      {"\xc0\x80", true},  // overlong NUL
      {"\xff\xfe", true},
      {"caf\u00e9 \U0001f3ac", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanSegment(c.name), c.accepted)
        << "name of " << c.name.size() << " bytes: \"" << c.name << '"';
  }
}

}  // namespace
}  // namespace tavolin
