#include "cli/display/pretty_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolin::cli {
namespace {

std::string pretty(std::string_view text) {
  StringWriter out;
  EXPECT_FALSE(writePrettyJson(out, text)) << text;
  return out.text;
}

TEST(PrettyJson, IndentsOneMemberOrElementALine) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"{}", "{}\n"},
      {" [ ] ", "[]\n"},
      {"7", "7\n"},
      {R"({"a":1,"b":[true,null,{}],"c":{"d":"e"}})",
       "{\n"
       "  \"a\": 1,\n"
       "  \"b\": [\n"
       "    true,\n"
       "    null,\n"
       "    {}\n"
       "  ],\n"
       "  \"c\": {\n"
       "    \"d\": \"e\"\n"
       "  }\n"
       "}\n"},
      // Members stay in their order; numbers as written; strings as the host writes them.
      {R"({"z":-1.50e+3,"a":"\u00e9\n<\/>"})",
       "{\n  \"z\": -1.50e+3,\n  \"a\": \"é\\n\\u003c/\\u003e\"\n}\n"},
      {"[[[]]]", "[\n  [\n    []\n  ]\n]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty(c.text), c.shown) << c.text;
}

TEST(PrettyJson, DeepNestingIsIndentedNoFurtherThanTheCap) {
  const std::size_t depth = 5000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  const std::string shown = pretty(text);
  std::size_t widest = 0, lines = 0, start = 0;
  for (std::size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1) {
    widest = std::max(widest, end - start);
    ++lines;
  }
  EXPECT_EQ(lines, 2 * depth - 1);
  EXPECT_EQ(widest, 2 * maxPrettyIndentLevels + 2);  // indent, then "[]"
}

TEST(PrettyJson, TextThatIsNotJsonWritesNothing) {
  for (const char* text : {"", "{", "[1,]", "{} {}", "nul"}) {
    StringWriter out;
    EXPECT_TRUE(writePrettyJson(out, text)) << text;
    EXPECT_EQ(out.text, "") << text;
  }
}

// Takes every write, and fails from the nth on.
class FailingWriter final : public Writer {
 public:
  explicit FailingWriter(int allowed) : allowed_(allowed) {}
  Error write(std::string_view bytes) override {
    ++writes;
    if (writes > allowed_) return Error("gone");
    size += bytes.size();
    return Error::none();
  }
  int writes = 0;
  std::size_t size = 0;

 private:
  int allowed_;
};

TEST(PrettyJson, LargeTextsGoOutInPiecesAndAFailedWriteStopsThem) {
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) text += i == 0 ? "\"abcdefgh\"" : ",\"abcdefgh\"";
  text += "]";
  FailingWriter all(1000);
  EXPECT_FALSE(writePrettyJson(all, text));
  EXPECT_GT(all.writes, 10);
  EXPECT_EQ(all.size, pretty(text).size());

  FailingWriter broken(1);
  Error e = writePrettyJson(broken, text);
  EXPECT_EQ(e.message(), "gone");
  EXPECT_EQ(broken.writes, 2);
}

}  // namespace
}  // namespace tavolin::cli
