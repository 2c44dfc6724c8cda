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
      {repeated("\xff", 50), repeated("\xef\xbf\xbd", 45)},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadTitle(c.title), c.name) << c.title;
}

// The cut keeps whole characters as a reader sees them: it falls before one that would not end
// within the 45 code points.
TEST(DownloadTitleTest, TheCutNeverSplitsACharacter) {
  const std::string a44 = repeated("a", 44);
  const std::string flag = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";  // U+1F1EF U+1F1F5
  const std::string family =                                    // man, woman, girl joined by U+200D
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
  const std::string thumbsUpMediumSkin = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
  const std::string redHeart = "\xe2\x9d\xa4\xef\xb8\x8f";         // U+2764 U+FE0F
  const std::string eAcute = "e\xcc\x81";                          // e, U+0301
  const std::string han = "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab";  // jamo U+1112 U+1161 U+11AB
  const std::string acute = "\xcc\x81";
  struct Case {
    std::string title, name;
  } cases[] = {
      {a44 + flag, a44},
      {repeated("a", 43) + flag + "b", repeated("a", 43) + flag},
      {repeated(flag, 23), repeated(flag, 22)},
      {repeated("a", 41) + family, repeated("a", 41)},
      {repeated("a", 40) + family + "b", repeated("a", 40) + family},
      {a44 + thumbsUpMediumSkin, a44},
      {a44 + redHeart, a44},
      {a44 + eAcute + "tude", a44},
      {repeated("a", 43) + eAcute + "tude", repeated("a", 43) + eAcute},
      {repeated("a", 43) + han, repeated("a", 43)},
      {repeated("a", 42) + han + "!", repeated("a", 42) + han},
      {repeated(eAcute, 30), repeated(eAcute, 22)},
      {repeated("0123456789", 4) + "01234", repeated("0123456789", 4) + "01234"},
      // A first character of more than 45 code points keeps its first 45.
      {std::string("e").append(repeated(acute, 60)), std::string("e").append(repeated(acute, 44))},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadTitle(c.title), c.name) << c.title;
}

}  // namespace
}  // namespace tavolin
