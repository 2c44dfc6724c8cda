#include "download/download_title.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DownloadTitleTest, NamesFromTitles) {
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string title, name;
  } cases[] = {
      {"  ..My/Clip: part 1..  ", "My_Clip_ part 1"},
      {". . .. ", "video"},
      {"", "video"},
      {repeated("0123456789", 6), repeated("0123456789", 4) + "01234"},
      {"a\\b\tc\x7f"
       "d",
       "a_b_c_d"},
      {std::string("x\0y", 3), "x_y"},
      {"\xc2\x85"
       "C1\xc2\x9f",
       "_C1_"},  // U+0085 and U+009F are control characters
      {"\xc2\xa0no-break\xc2\xa0", "\xc2\xa0no-break\xc2\xa0"},  // U+00A0 neither, nor trimmed
      {"\t.name.\n", "_.name._"},  // replaced first, so nothing is left to trim
      {"bad\xff"
       "byte",
       "bad\xef\xbf\xbd"
       "byte"},
      // The cut counts characters, not bytes, and is not trimmed again.
      {repeated(euro, 46), repeated(euro, 45)},
      {repeated("a", 44) + " b", repeated("a", 44) + " "},
      {repeated("a", 44) + ".b", repeated("a", 44) + "."},
      {" . " + repeated("a", 46), repeated("a", 45)},  // trimmed before the cut
  };
  for (const auto& c : cases) EXPECT_EQ(downloadTitle(c.title), c.name) << c.title;
}

}  // namespace
}  // namespace tavolin
