/*
 * Checks the hand-written matchers in three ways. Tables pin down exact accept and reject cases,
 * including newlines, NUL bytes and invalid UTF-8. Texts of about a mebibyte show that the work
 * grows only linearly with length. Finally, random short texts are run through both a matcher and
 * std::regex with the same pattern, and the two answers must agree. When a pattern changes, its
 * table, its long inputs and its entry in the random comparison need to change together.
 */
#include "base/patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tavolin {
namespace {

using namespace std::string_view_literals;

// The text is a view so that a case can hold a NUL byte. Such cases need the sv suffix, since a
// plain literal would be cut at the first NUL when converted.
struct MatchCase {
  std::string_view text;
  bool want;
};

// Takes the matcher as a plain function pointer, so one loop serves all the tables. Failures are
// reported at the line inside this loop; the printed text is what identifies the case.
void expectMatches(bool (*matcher)(std::string_view), std::initializer_list<MatchCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(matcher(c.text), c.want) << "text: \"" << c.text << "\"";
  }
}

// Several rejected texts have exactly 32 bytes, such as 31 valid digits plus a newline, so they
// pass the length check and must fail on a character. The literal with the NUL is split in two
// because "\0" followed directly by 12 would be read as the single octal escape \012.
TEST(PatternTest, JobID) {
  expectMatches(matchesJobID, {
                                  {"0123456789abcdef0123456789abcdef", true},
                                  {"00000000000000000000000000000000", true},
                                  {"ffffffffffffffffffffffffffffffff", true},
                                  {"", false},
                                  {"0123456789abcdef0123456789abcde", false},    // 31
                                  {"0123456789abcdef0123456789abcdef0", false},  // 33
                                  {"0123456789ABCDEF0123456789abcdef", false},   // upper case
                                  {"0123456789abcdef0123456789abcdeg", false},
                                  {"0123456789abcdef0123456789abcde\n", false},
                                  {"0123456789abcdef0123456789abcdef\n", false},
                                  {"\n0123456789abcdef0123456789abcdef", false},
                                  {"0123456789abcdef 123456789abcdef", false},
                                  {"0123456789abcdef\0"
                                   "123456789abcdef"sv,
                                   false},
                                  {"../../../../../../../../../etc/x", false},
                              });
}

TEST(PatternTest, VideoExt) {
  // These names repeat the matcher's own list, so an extension added there should be added here
  // too.
  for (std::string_view ext : {"mp4", "mkv", "webm", "mov", "m4v", "avi", "mpeg", "mpg", "ts",
                               "ogv", "wmv", "3gp", "flv", "m2ts"}) {
    const std::string dotted = std::string(".").append(ext);
    EXPECT_TRUE(matchesVideoExt(dotted)) << dotted;
    EXPECT_FALSE(matchesVideoExt(ext)) << ext;
    EXPECT_FALSE(matchesVideoExt(dotted + "\n")) << dotted;
    // This and the shortened form below assume that no extension is another one plus a final "x",
    // or another one with its last letter removed. A new extension that breaks this would make
    // these checks fail even with a correct matcher.
    EXPECT_FALSE(matchesVideoExt(dotted + "x")) << dotted;
    EXPECT_FALSE(matchesVideoExt(".." + std::string(ext))) << dotted;
    EXPECT_FALSE(matchesVideoExt("a" + dotted)) << dotted;
    EXPECT_FALSE(matchesVideoExt(dotted.substr(0, dotted.size() - 1))) << dotted;
  }
  // Near misses: wrong case, truncated names and doubled extensions. Everything after the first
  // dot is compared as a whole, so .mp4.mkv is looked up as mp4.mkv and fails.
  expectMatches(matchesVideoExt, {
                                     {"", false},
                                     {".", false},
                                     {".MP4", false},
                                     {".Mp4", false},
                                     {".mp3", false},
                                     {".m2t", false},
                                     {".mpe", false},
                                     {".mp4.mkv", false},
                                     {"\n.mp4", false},
                                     {".mp4\0"sv, false},
                                     {"clip.mp4", false},
                                 });
}

TEST(PatternTest, TelegramFolder) {
  // The matcher looks only at the final run of digits and what stands before it. For a_-_1 that
  // run is 1 and the byte before it is "_", with enough text in front, so it matches. For a_--1
  // the byte before is "-" but the one before that is another "-", so it fails. Sixteen final
  // digits are too many, yet the same sixteen are accepted when _20240101 follows, because the
  // final run is then only eight long.
  expectMatches(matchesTelegramFolder,
                {
                    {"chat_1", true},
                    {"chat_-1", true},
                    {"x_-5", true},
                    {"a__1", true},
                    {"a_-_1", true},  // ".+" takes "a_-"
                    {"__1", true},
                    {"_-_-1", true},
                    {"a_--1", false},
                    {"a-1", false},
                    {"a_1-", false},
                    {"Chat Name_123456789012345", true},  // fifteen digits
                    {"Chat Name_-123456789012345", true},
                    {"x_1234567890123456", false},  // sixteen digits
                    {"x_-1234567890123456", false},
                    {"chat_12345678_20240101", true},
                    {"chat_-100123_20240101", true},
                    {"chat_123456789012345_20240101", true},
                    {"chat_1234567890123456_20240101", true},  // ".+" takes the sixteen digits
                    {"chat_-_20240101", true},                 // ".+" takes "chat_-"
                    {"chat__20240101", true},                  // ".+" takes "chat_"
                    {"_20240101", false},
                    {"a_20240101", true},        // plain digit run of eight
                    {"chat_1_2024010", true},    // seven digits: only the plain reading
                    {"chat_1_202401011", true},  // nine digits: only the plain reading
                    {"chat_1_2024010a", false},
                    {"a_1234567890123456_12345678", true},  // ".+" takes "a_1234567890123456"
                    {"a_123456789012345_123456789012345", true},
                    {"_5", false},  // ".+" needs a character
                    {"_-5", false},
                    {"__5", true},
                    {"5", false},
                    {"_", false},
                    {"", false},
                    {"a_", false},
                    {"a_-", false},
                    {"chat_1\n", false},
                    {"\nchat_1", false},
                    {"ch\nat_1", false},
                    {"chat_12345678_20240101\n", false},
                    {"\r_1", true},
                    {"\0_1"sv, true},
                    {"\xff_1", true},  // an invalid byte is one character
                    {"\xc3\xa9_1", true},
                    {"\xe2\x80_1", true},
                    {"\xd0\x9a\xd0\xb0\xd0\xbd\xd0\xb0\xd0\xbb_-1001234567890", true},
                });
}

TEST(PatternTest, TelegramFilename) {
  // Only the eight bytes before the last "-" have to be digits. In 20240101-0000-0000.mp4 those
  // are 101-0000, so it fails, while 20240101-20240101-0000.mp4 has a full eight and passes. The
  // last two literals are split so that the hex and octal escapes do not swallow the digits that
  // follow them.
  expectMatches(matchesTelegramFilename,
                {
                    {"20240101-1234.mp4", true},
                    {"video_20240101-123456789.mp4", true},
                    {"x20240101-0000.ab", true},
                    {"x20240101-0000.abcde", true},
                    {"x20240101-0000.a", false},
                    {"x20240101-0000.abcdef", false},
                    {"x20240101-0000.MP4", false},
                    {"x20240101-0000.m_4", false},
                    {"x20240101-000.mp4", false},   // three digits after "-"
                    {"x2024010-0000.mp4", false},   // seven before
                    {"x120240101-0000.mp4", true},  // ".*" takes the extra digit
                    {"20240101--0000.mp4", false},
                    {"20240101-0000-0000.mp4", false},
                    {"20240101-20240101-0000.mp4", true},
                    {"20240101-0000..mp4", false},
                    {"20240101-0000.mp4.mp4", false},
                    {"20240101-0000.tar.gz", false},
                    {"20240101-0000.", false},
                    {"20240101-0000", false},
                    {".20240101-0000.mp4", true},
                    {"a.b.20240101-0000.mp4", true},
                    {"", false},
                    {".mp4", false},
                    {"20240101-1234.mp4\n", false},
                    {"\n20240101-1234.mp4", false},
                    {"a\nb20240101-1234.mp4", false},
                    {"\xff\xfe"
                     "20240101-1234.mp4",
                     true},
                    {"\0"
                     "20240101-1234.mp4"sv,
                     true},
                });
}

// The pattern checks characters and dot placement, not whether the name could exist, so a lone "-"
// and an IPv4 address both match. Ports, brackets, upper case and raw non-ASCII bytes are
// rejected; an internationalized name passes only in its xn-- form. The last literal is split
// because the "c" of "cher" would otherwise count as part of the hex escape.
TEST(PatternTest, CookieHost) {
  expectMatches(matchesCookieHost, {
                                       {"example.com", true},
                                       {"a", true},
                                       {"-", true},
                                       {"a.b.c.d", true},
                                       {"xn--bcher-kva.example", true},
                                       {"0-9.a-z", true},
                                       {"127.0.0.1", true},
                                       {"", false},
                                       {".", false},
                                       {".example.com", false},
                                       {"..example.com", false},
                                       {"example.com.", false},
                                       {"example..com", false},
                                       {"Example.com", false},
                                       {"ex_ample.com", false},
                                       {"example.com:80", false},
                                       {"[::1]", false},
                                       {"exa mple.com", false},
                                       {"example.com\n", false},
                                       {"\nexample.com", false},
                                       {"example.com\0"sv, false},
                                       {"b\xc3\xbc"
                                        "cher.example",
                                        false},
                                   });
}

// Hostile lengths: each matcher must stay linear. A backtracking matcher would take hours on
// these.
TEST(PatternTest, LongInputsAreLinear) {
  // No time limit is asserted here. A matcher that stopped being linear would show up as a run
  // that hangs or becomes very slow, not as a failed expectation.
  constexpr std::size_t mebibyte = 1 << 20;
  const std::string as(mebibyte, 'a');
  const std::string digits(mebibyte, '1');
  const std::string underscores(mebibyte, '_');

  // Almost every position offers a place to split the text, the costly case for a backtracking
  // engine; the matcher needs only the final 1 and the "_" before it.
  std::string underscoreDigits;
  while (underscoreDigits.size() < mebibyte) underscoreDigits += "_1";
  // Each join also forms a longer digit run, 1234 followed by 12345678, so many places look like
  // the start of a match. The text still ends in 12345678-1234, which makes it valid once an
  // extension is added.
  std::string dashDigits;
  while (dashDigits.size() < mebibyte) dashDigits += "12345678-1234";

  // Rejected on length alone, before any character is examined.
  EXPECT_FALSE(matchesJobID(as));
  EXPECT_FALSE(matchesVideoExt("." + as));

  EXPECT_TRUE(matchesTelegramFolder(as + "_1"));
  EXPECT_TRUE(matchesTelegramFolder(underscoreDigits));
  EXPECT_FALSE(matchesTelegramFolder(underscores));
  EXPECT_FALSE(matchesTelegramFolder(digits));
  // The final run of digits is counted in full and then fails the limit of fifteen.
  EXPECT_FALSE(matchesTelegramFolder("a_" + digits));
  EXPECT_FALSE(matchesTelegramFolder(underscoreDigits + "\n"));
  EXPECT_TRUE(matchesTelegramFolder(underscoreDigits + "_12345678"));

  EXPECT_TRUE(matchesTelegramFilename(as + "20240101-1234.mp4"));
  EXPECT_TRUE(matchesTelegramFilename(dashDigits + ".mp4"));
  // The digits after "-" have a minimum of four but no maximum, so a mebibyte of them still
  // matches.
  EXPECT_TRUE(matchesTelegramFilename("20240101-" + digits + ".mp4"));
  EXPECT_FALSE(matchesTelegramFilename(dashDigits + ".mp4\n"));
  EXPECT_FALSE(matchesTelegramFilename(dashDigits + "."));
  EXPECT_FALSE(matchesTelegramFilename(digits));
  EXPECT_FALSE(matchesTelegramFilename(std::string(mebibyte, '.')));

  std::string labels;
  while (labels.size() < mebibyte) labels += "a.";
  // The rejections here can only be decided at the end: labels closes with a dot, and adding .a
  // puts two dots in a row near the last byte. The matcher must read the whole text to see either.
  EXPECT_TRUE(matchesCookieHost(as));
  EXPECT_TRUE(matchesCookieHost(labels + "a"));
  EXPECT_FALSE(matchesCookieHost(labels));
  EXPECT_FALSE(matchesCookieHost(labels + ".a"));
}

// One matcher paired with a reference pattern and the material for its random texts. The name is
// used only in failure messages.
struct CrossCheck {
  const char* name;
  bool (*matcher)(std::string_view);
  // The pattern for std::regex: "." written as [^\n], and no "^" or "$" because regex_match
  // already anchors at both ends of the whole text.
  const char* ecmascript;
  // Pieces joined at random, chosen to build texts near the boundary of the pattern.
  std::vector<std::string> pieces;
};

// Compares each matcher against std::regex on many short random texts: one set made of single
// characters from a small alphabet, one made of pieces that often come close to a match.
// Texts stay short because std::regex recurses.
TEST(PatternTest, AgreesWithBacktrackingReference) {
  // The two bytes of a UTF-8 character are separate entries, so random texts contain both the
  // whole character and stray halves of it.
  const std::vector<std::string> letters = {"0", "1", "9", "_",  "-", ".",    "a",
                                            "m", "p", "4", "\n", "X", "\xc3", "\xa9"};
  // The pieces decide whether matches happen often enough. For jobID the single letters give at
  // most 14 bytes, so matches must come from pieces adding up to 32, such as 0123456789abcdef
  // drawn twice. That draw alone has a chance of 1/9 for the count times 1/49 for the pieces,
  // about 90 of 40000 rounds. Changing a list can push the matches below the minimum checked at
  // the end.
  const std::vector<CrossCheck> checks = {
      {"jobID",
       matchesJobID,
       "[0-9a-f]{32}",
       {"0", "f", "g", "A", "\n", "01234567", "0123456789abcdef"}},
      {"videoExt",
       matchesVideoExt,
       "\\.(mp4|mkv|webm|mov|m4v|avi|mpeg|mpg|ts|ogv|wmv|3gp|flv|m2ts)",
       {".", "m", "p", "4", "g", "e", "ts", "2", "mp4", "mpeg", "\n"}},
      {"telegramFolder",
       matchesTelegramFolder,
       "[^\\n]+_-?[0-9]{1,15}(_[0-9]{8})?",
       {"_", "-", "1", "12345678", "1234567", "a", "\n", "_12345678", "123456789012345"}},
      {"telegramFilename",
       matchesTelegramFilename,
       "[^\\n]*[0-9]{8}-[0-9]{4,}\\.[a-z0-9]{2,5}",
       {"12345678", "1234", "1", "-", ".", "mp4", "a", "A", "\n", "12345678-1234", ".mp4"}},
      {"cookieHost",
       matchesCookieHost,
       "[a-z0-9-]+(\\.[a-z0-9-]+)*",
       {"a", "z", "0", "-", ".", "..", "ab.", ".cd", "_", "A", "\n", "\xc3\xa9"}},
  };

  // A fixed seed makes a failure repeatable with the same standard library. The distributions are
  // not specified exactly by the standard, so another library may produce other texts.
  std::mt19937 rng(20240101);
  for (const auto& check : checks) {
    // Compiled once per entry, since building a std::regex is far too costly to repeat for each
    // text.
    const std::regex re(check.ecmascript, std::regex::ECMAScript);
    int matched = 0;
    int rejected = 0;
    // Both addresses must have the same type for this list to be deduced, which is why letters is
    // const like the entry it sits beside.
    for (const auto* source : {&letters, &check.pieces}) {
      // Both bounds are inclusive, hence size() - 1; an empty list would wrap around to a huge
      // index.
      std::uniform_int_distribution<std::size_t> pick(0, source->size() - 1);
      // Up to 14 single characters or 8 pieces. A count of zero is possible, so the empty text is
      // tried as well.
      std::uniform_int_distribution<int> count(0, source == &letters ? 14 : 8);
      for (int round = 0; round < 40000; ++round) {
        std::string text;
        for (int k = count(rng); k > 0; --k) text += (*source)[pick(rng)];
        const bool want = std::regex_match(text, re);
        // Fatal, unlike the table checks: the first disagreement ends the whole test, so entries
        // after it are not compared in that run.
        ASSERT_EQ(check.matcher(text), want) << check.name << " on \"" << text << "\"";
        (want ? matched : rejected)++;
      }
    }
    // Both outcomes must have been exercised for the comparison to mean anything.
    EXPECT_GT(matched, 50) << check.name;
    // The counters cover both sets of texts together, 80000 per entry, so one set may produce no
    // matches as long as the other does.
    EXPECT_GT(rejected, 50) << check.name;
  }
}

}  // namespace
}  // namespace tavolin
