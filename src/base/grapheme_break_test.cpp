#include "base/grapheme_break.h"

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tavolin {
namespace {

// The clusters of text, each as its bytes.
std::vector<std::string> clustersOf(std::string_view text) {
  std::vector<std::string> clusters;
  GraphemeBreaks breaks;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRune(text, pos);
    if (breaks.breakBefore(r.rune)) clusters.emplace_back();
    clusters.back().append(text.substr(pos, r.length));
    pos += r.length;
  }
  return clusters;
}

std::string utf8(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) appendRune(out, c);
  return out;
}

TEST(GraphemeBreaks, ClustersAreWhatAReaderTakesForOneCharacter) {
  struct Case {
    const char* what;
    std::vector<std::u32string> clusters;
  } cases[] = {
      {"plain letters", {U"a", U"b", U" ", U"."}},
      {"a letter and its combining marks; a mark with nothing before it",
       {U"\u0301", U"e\u0301", U"x", U"a\u0308\u0323"}},
      {"flags: regional indicators in pairs",
       {U"\U0001F1EF\U0001F1F5", U"\U0001F1EB\U0001F1F7", U"\U0001F1E9"}},
      {"a family joined by zero width joiners",
       {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"!"}},
      {"a skin tone and a variation selector", {U"\U0001F44D\U0001F3FD", U"\u2764\uFE0F", U"a"}},
      {"a joiner after no emoji joins nothing", {U"a\u200D", U"\U0001F600"}},
      {"an emoji with a skin tone joined to another",
       {U"\U0001F469\U0001F3FD\u200D\U0001F4BB", U"\U0001F469"}},
      {"Hangul jamo and syllables",
       {U"\u1112\u1161\u11AB", U"\uAC00\u11A8", U"\uD55C", U"\u1100\u1100\u1161\u11A8", U"a",
        U"\u11A8"}},
      {"a spacing mark and a prepended mark", {U"\u0915\u093F", U"\u06001", U"x"}},
      {"CR LF stays whole; controls stand alone", {U"\r\n", U"\n", U"\u0001", U"\u0301", U"a"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    std::string text;
    for (const auto& cluster : c.clusters) {
      expected.push_back(utf8(cluster));
      text += expected.back();
    }
    EXPECT_EQ(clustersOf(text), expected) << c.what;
  }
}

TEST(GraphemeBreaks, WholeClustersWithinABoundOfCodePoints) {
  const std::string flag = utf8(U"\U0001F1EF\U0001F1F5");
  const std::string family = utf8(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
  struct Case {
    std::string text;
    std::size_t bound, kept;
  } cases[] = {
      {"", 3, 0},
      {"abc", 3, 3},
      {"abcd", 3, 3},
      {"a" + flag, 2, 1},  // the flag straddles the bound
      {"a" + flag, 3, 1 + flag.size()},
      {"ab" + family + "c", 6, 2},
      {"ab" + family + "c", 7, 2 + family.size()},
      {utf8(U"e\u0301\u0301"), 2, 0},  // the first cluster alone holds more
      {"\xff\xff\xff", 2, 2},          // each invalid byte is a code point of its own
  };
  for (const auto& c : cases)
    EXPECT_EQ(wholeClustersWithin(c.text, c.bound), c.kept) << c.text << " within " << c.bound;
}

// Unicode's own test file, where the system has the data (Debian: unicode-data); every line
// gives code points with "÷" (a boundary) or "×" (none) between them.
TEST(GraphemeBreaks, UnicodesOwnTestCases) {
  const std::string path = std::string(TAVOLIN_UNICODE_DATA) + "/auxiliary/GraphemeBreakTest.txt";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no " << path;
  const std::string_view boundary = "\xc3\xb7", noBoundary = "\xc3\x97";
  std::string line;
  bool read = false;
  while (std::getline(in, line)) {
    const std::string_view data = std::string_view(line).substr(0, line.find('#'));
    if (data.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::vector<char32_t> points;
    std::vector<bool> breaks;  // before each code point
    bool pending = false;
    for (std::size_t pos = 0; pos < data.size();) {
      if (data.substr(pos).starts_with(boundary) || data.substr(pos).starts_with(noBoundary)) {
        pending = data.substr(pos).starts_with(boundary);
        pos += 2;
      } else if (data[pos] == ' ' || data[pos] == '\t') {
        ++pos;
      } else {
        std::size_t used = 0;
        points.push_back(
            static_cast<char32_t>(std::stoul(std::string(data.substr(pos)), &used, 16)));
        breaks.push_back(pending);
        pos += used;
      }
    }
    ASSERT_FALSE(points.empty()) << line;
    GraphemeBreaks found;
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(found.breakBefore(points[i]), breaks[i]) << "code point " << i << " of " << line;
    read = true;
  }
  EXPECT_TRUE(read) << "no test case in " << path;
}

}  // namespace
}  // namespace tavolin
