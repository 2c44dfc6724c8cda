/*
 * Checks the lexical path helpers against tables of inputs and expected results. Each table test
 * walks its rows with non-fatal expectations and prints the offending input, so one run reports
 * all the rows that fail. The cleaning test also feeds each expected result back in, which means
 * the want column must itself be in clean form. The last test replaces tables with generated
 * inputs: embedded NUL and high bytes, long chains of ".." and a mebibyte of slashes.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavolin {
namespace {

// Shared by the tests whose helper takes a single path. The views point at string literals, so
// they stay valid for the whole run.
struct PathCase {
  std::string_view input;
  std::string_view want;
};

// The longest ".." row shows the protected prefix at work. In
// abc/def/../../../ghi/jkl/../../../mno the first two ".." empty the output and the third is kept
// as a leading "..". The next two remove jkl and ghi but stop at that prefix, the last adds a
// second "..", and mno follows: ../../mno.
TEST(PathTest, CleanPath) {
  const PathCase cases[] = {
      // Already clean.
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      // Empty.
      {"", "."},
      // Trailing slashes.
      {"abc/", "abc"},
      {"abc/def/", "abc/def"},
      {"a/b/c/", "a/b/c"},
      {"./", "."},
      {"../", ".."},
      {"../../", "../.."},
      {"/abc/", "/abc"},
      // Repeated slashes.
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      {"abc//", "abc"},
      {"//", "/"},
      // "." elements.
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"./abc", "abc"},
      {"./.", "."},
      // ".." elements.
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"/..", "/"},
      {"/../..", "/"},
      {"a/../..", ".."},
      {"../a/..", ".."},
      {"../a/../..", "../.."},
      // Combinations.
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"//a//b/./c/..", "/a/b"},
      // Names that only start with dots are ordinary elements.
      {"...", "..."},
      {"a/.../b", "a/.../b"},
      {"a/..b/../c", "a/c"},
      {".hidden/..", "."},
      {"a/b./..", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.input), c.want) << "input: \"" << c.input << "\"";
    // Cleaning is idempotent.
    EXPECT_EQ(cleanPath(c.want), c.want) << "input: \"" << c.want << "\"";
  }
}

TEST(PathTest, JoinPath) {
  struct JoinCase {
    // The list does not own its elements. Their backing arrays live as long as the cases table
    // because the rows are brace-initialized in place; a copied row must not outlive the table.
    std::initializer_list<std::string_view> elements;
    std::string_view want;
  };
  // Empty elements add no separator, so "" and "a" stay relative instead of becoming /a. Cleaning
  // runs on the joined text, so ".." can cross element borders: "a" and "../../b" give ../b.
  const JoinCase cases[] = {
      {{"/home/u", "Library", "Application Support", "TavolinVideoDownloader"},
       "/home/u/Library/Application Support/TavolinVideoDownloader"},
      {{"home", "Library", "Application Support", "TavolinVideoDownloader"},
       "home/Library/Application Support/TavolinVideoDownloader"},
      {{"/home/u/", "/Library/", "x"}, "/home/u/Library/x"},
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"a"}, "a"},
      {{"a", ""}, "a"},
      {{"", "a"}, "a"},
      {{"", "/a"}, "/a"},
      {{"", "", "a", "", "b"}, "a/b"},
      {{"a", "b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a/", ""}, "a"},
      {{"/", "a"}, "/a"},
      {{"/", "a/b"}, "/a/b"},
      {{"/", ""}, "/"},
      {{"//", "a"}, "/a"},
      {{"/a", "b/../.."}, "/"},
      {{"a", "../../b"}, "../b"},
      {{".", "."}, "."},
      {{"a", ".."}, "."},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Quotes around each element keep empty ones visible in a failure message.
    for (std::string_view e : c.elements) shown.append("\"").append(e).append("\" ");
    EXPECT_EQ(joinPath(c.elements), c.want) << "elements: " << shown;
  }
}

// The cut comes just after the last "/", so a/b/ has an empty last element and its parent is a/b.
// Keeping that slash is also what makes the parent of /a come out as "/" instead of ".".
TEST(PathTest, ParentPath) {
  const PathCase cases[] = {
      {"", "."},
      {".", "."},
      {"a", "."},
      {"..", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a", "/"},
      {"/a/b", "/a"},
      {"a/b", "a"},
      {"a/b/", "a/b"},
      {"a//b", "a"},
      {"a/b/c.mp4", "a/b"},
      {"/a/b/../c/d", "/a/c"},
      {"../x", ".."},
      {"./x", "."},
      {"x/", "x"},
      {"/Users/u/Movies/clip.mp4", "/Users/u/Movies"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parentPath(c.input), c.want) << "input: \"" << c.input << "\"";
  }
}

// Unlike the parent, the last element is not cleaned: a/.. gives ".." as it stands.
TEST(PathTest, LastElement) {
  const PathCase cases[] = {
      {"", "."},        {".", "."},         {"/.", "."},
      {"/", "/"},       {"////", "/"},      {"x/", "x"},
      {"abc", "abc"},   {"abc/def", "def"}, {"a/b/.x", ".x"},
      {"a/b/c.", "c."}, {"a/b/c.x", "c.x"}, {"/a/b/", "b"},
      {"/a/b//", "b"},  {"a/..", ".."},     {"My Video.mp4", "My Video.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lastElement(c.input), c.want) << "input: \"" << c.input << "\"";
  }
}

// The search runs backwards and stops at "/", so the dot in a.dir/b is not found. A name such as
// .mp4 is all extension, and letter case is kept.
TEST(PathTest, ExtensionOf) {
  const PathCase cases[] = {
      {"", ""},
      {"path", ""},
      {"path.go", ".go"},
      {"path.pb.go", ".go"},
      {"x.tar.gz", ".gz"},
      {"a.dir/b", ""},
      {"a.dir/b.go", ".go"},
      {"a/b.c/d", ""},
      {"a.dir/", ""},
      {".mp4", ".mp4"},
      {"dir/.mp4", ".mp4"},
      {"file.", "."},
      {"/a/b/clip.MP4", ".MP4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extensionOf(c.input), c.want) << "input: \"" << c.input << "\"";
  }
}

// Paths are made of untrusted bytes; none of the helpers may stumble over NUL, high bytes or
// very long runs, and cleaning a long chain of ".." must stay linear.
TEST(PathTest, HostileInput) {
  // The explicit length of 12 keeps the bytes after the NUL, which would otherwise end the string.
  // The ".." removes the element made of the two high bytes.
  const std::string withBytes("a/\0b/\xff\xfe/../c", 12);
  EXPECT_EQ(cleanPath(withBytes), std::string("a/\0b/c", 6));
  EXPECT_EQ(lastElement(withBytes), "c");

  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "d/";
  // One more ".." than there are names: the relative path keeps the extra one, while the rooted
  // path drops it at "/".
  for (int i = 0; i < 100001; ++i) deep += "../";
  EXPECT_EQ(cleanPath(deep), "..");
  EXPECT_EQ(cleanPath("/" + deep), "/");

  const std::string slashes(1 << 20, '/');
  EXPECT_EQ(cleanPath(slashes), "/");
  EXPECT_EQ(lastElement(slashes), "/");
  EXPECT_EQ(parentPath(slashes), "/");
  EXPECT_EQ(extensionOf(slashes), "");
}

}  // namespace
}  // namespace tavolin
