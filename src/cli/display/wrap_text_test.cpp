#include "cli/display/wrap_text.h"

#include <gtest/gtest.h>

#include "cli/display/display_width.h"

namespace tavolin::cli {
namespace {

using Lines = std::vector<std::string>;

const std::string app = "/Users/me/Library/Application Support/TavolinVideoDownloader";

TEST(WrapText, BreaksAtBlanksAndKeepsPathsWholeOnLinesOfTheirOwn) {
  struct Case {
    std::string label;
    std::string text;
    std::size_t width;
    Lines lines;  // with the indent "  " after the first line, "> " before it
  } cases[] = {
      {"fits", "a b  c", 8, {"> a b  c"}},
      {"exactly fits", "abcd efgh", 11, {"> abcd efgh"}},
      {"blanks at the ends", "  a b \t", 8, {"> a b"}},
      {"nothing", " \t ", 8, {}},
      {"at blanks", "one two three four", 11, {"> one two", "  three", "  four"}},
      {"blanks become one", "one   two\tthree", 11, {"> one two", "  three"}},
      {"a word wider than the room", "a abcdefghijk b", 8, {"> a", "  abcdefghijk", "  b"}},
      {"wide characters", "日本 語の", 8, {"> 日本", "  語の"}},
      {"combining marks take nothing", "Cafe\u0301 Cafe\u0301", 11, {"> Cafe\u0301 Cafe\u0301"}},
      {"a path with blanks, alone",
       app + " does not exist: there is no installed host",
       36,
       {"> " + app, "  does not exist: there is no", "  installed host"}},
      {"a path ended by a colon",
       "mkdtemp /Users/me/Downloads/.tavolin-0a1b-Q7r2: Operation not permitted",
       30,
       {"> mkdtemp", "  /Users/me/Downloads/.tavolin-0a1b-Q7r2:", "  Operation not permitted"}},
      {"a blank-holding folder name",
       "Edge: there is no /Users/me/Library/Application Support/Microsoft Edge "
       "Beta/NativeMessagingHosts/x.json yet",
       30,
       {"> Edge: there is no",
        "  /Users/me/Library/Application Support/Microsoft Edge Beta/NativeMessagingHosts/x.json",
        "  yet"}},
      {"a home folder",
       "~/Library/Application Support is where it lives",
       20,
       {"> ~/Library/Application Support", "  is where it lives"}},
      {"single quotes",
       "chmod 700 '" + app + "/bin/ffprobe' or reinstall",
       30,
       {"> chmod 700", "  '" + app + "/bin/ffprobe'", "  or reinstall"}},
      {"double quotes around a path",
       "\"path\" \"/Applications/Old Host/tavolin-host\" does not exist",
       30,
       {"> \"path\"", "  \"/Applications/Old Host/tavolin-host\"", "  does not exist"}},
      {"a quote that never closes", "'/a b c d e f g", 8, {"> '/a", "  b c d", "  e f g"}},
      {"quoted prose wraps",
       "the browser reports \"Native host has exited.\" at once",
       30,
       {"> the browser reports \"Native", "  host has exited.\" at once"}},
      {"so does prose in single quotes",
       "(caused by <HTTPError 404: 'Not Found'>)",
       30,
       {"> (caused by <HTTPError 404:", "  'Not Found'>)"}},
      {"a slash in prose is a word",
       "WebM/VP9 videos and/or more",
       13,
       {"> WebM/VP9", "  videos", "  and/or more"}},
      {"too narrow for the indent", "a b", 1, {"> a", "  b"}},
      {"a size keeps its unit",
       "1 partial file (1.5 MiB); 2 of 10 B",
       16,
       {"> 1 partial file", "  (1.5 MiB); 2", "  of 10 B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(wrapText(c.text, c.width, "> ", "  "), c.lines);
  }
}

TEST(WrapText, NoLineIsWiderThanTheWidthButALonePathOrWord) {
  const std::string text =
      "the host falls back to /usr/bin/yt-dlp; sites change often, and old yt-dlp versions stop "
      "working with them; " +
      app + "/bin/yt-dlp is missing, and a yt-dlp more than 90 days old may fail";
  for (std::size_t width : {20, 40, 60, 80}) {
    SCOPED_TRACE(width);
    const Lines lines = wrapText(text, width, "         ", "         ");
    std::string words;
    for (const auto& line : lines) {
      ASSERT_TRUE(line.starts_with("         ")) << line;
      const std::string shown = line.substr(9);
      EXPECT_FALSE(shown.starts_with(' ')) << line;
      if (displayWidth(line) > width) {
        EXPECT_TRUE(shown.find(' ') == shown.npos || shown.starts_with('/')) << line;
      }
      words.append(words.empty() ? "" : " ").append(shown);
    }
    // Nothing lost, nothing moved.
    EXPECT_EQ(words, text);
  }
}

TEST(WrapText, AnyBytesInLinearTime) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text.append(i % 3 == 0 ? "'/x " : i % 3 == 1 ? "\xff\"/ " : "/a/");
  const Lines lines = wrapText(text, 40, "", "  ");
  EXPECT_FALSE(lines.empty());
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size();
  EXPECT_LE(bytes, text.size() + 2 * lines.size());
}

}  // namespace
}  // namespace tavolin::cli
