#include "jobs/failure_log.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using Lines = std::vector<std::string>;

TEST(FailureLogTest, SecretsAreHiddenWhereverTheyStand) {
  const std::string h(hiddenSecret);
  struct Case {
    std::string text;
    std::vector<std::string> secrets;
    std::string shown;
  } cases[] = {
      {"Cookie: sid=s3cr3t; theme=dark", {"s3cr3t", "dark"}, "Cookie: sid=" + h + "; theme=" + h},
      {"s3cr3ts3cr3t", {"s3cr3t"}, h},                   // touching occurrences: one run
      {"abcdef", {"abcd", "cdef"}, h},                   // overlapping secrets
      {"xaaaax", {"aa"}, "x" + h + "x"},                 // overlapping occurrences of one secret
      {"nothing here", {"", "secret"}, "nothing here"},  // an empty secret hides nothing
      {"short", {"longer than the text"}, "short"},
      {"[cookie value]", {"cookie"}, "[" + h + " value]"},  // replaced once, not again
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSecrets(c.text, c.secrets), c.shown) << c.text;
}

TEST(FailureLogTest, LinesAreTheOutputsThenTheReason) {
  EXPECT_EQ(failureLogLines("WARNING: old\r\nERROR: HTTP Error 404: Not Found\n\n  \n", false,
                            "The downloader exited with status 1.", {}),
            (Lines{"WARNING: old", "ERROR: HTTP Error 404: Not Found",
                   "The downloader exited with status 1."}));
  // A carriage return inside a line joins its pieces, as a terminal would show them readable.
  EXPECT_EQ(failureLogLines("ERROR: \r[download] Got error: cut\n\r\nA\r  \rB \r\n", false, "", {}),
            (Lines{"ERROR: [download] Got error: cut", "A B"}));
  // The end of a longer output: its first piece is part of a line, and goes.
  EXPECT_EQ(failureLogLines("ret=abc\nERROR: x\n", true, "", {}), (Lines{"ERROR: x"}));
  EXPECT_EQ(failureLogLines("no line end at all", true, "why", {}), (Lines{"why"}));
  // Joining the pieces of a line neither trims a secret's blank nor brings its parts together
  // unseen.
  EXPECT_EQ(
      failureLogLines("x\r sid\rx\na\rb\n", false, "", {" sid", "a b"}),
      (Lines{std::string("x ").append(hiddenSecret).append(" x"), std::string(hiddenSecret)}));
  // Secrets in either part.
  EXPECT_EQ(
      failureLogLines("sent sid=topsecret\n", false, "topsecret in the reason", {"topsecret"}),
      (Lines{"sent sid=" + std::string(hiddenSecret),
             std::string(hiddenSecret) + " in the reason"}));
}

TEST(FailureLogTest, TheOldestLinesGoFirstToKeepItsBound) {
  std::string output;
  for (int i = 0; i < 5000; ++i) output += "line " + std::to_string(i) + "\n";
  const std::vector<std::string> secret = {"5"};  // each "5" grows to the hidden text
  const Lines lines = failureLogLines(output, false, "reason", secret);
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size() + 1;
  EXPECT_LE(bytes, maxFailureLogBytes);
  EXPECT_GT(bytes, maxFailureLogBytes - 100);
  EXPECT_EQ(lines.back(), "reason");
  EXPECT_EQ(lines[lines.size() - 2], "line 4999");
  for (const auto& line : lines) EXPECT_EQ(line.find('5'), std::string::npos) << line;
  // One line longer than the bound keeps its end.
  const Lines one =
      failureLogLines(std::string(maxFailureLogBytes * 2, 'x') + "END", false, "", {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size() + 1, maxFailureLogBytes);
  EXPECT_TRUE(one[0].ends_with("xEND"));
}

TEST(FailureLogTest, WrittenWholeAndReadBack) {
  testing::TempDir folder;
  const std::string path = folder / "0123456789abcdef0123456789abcdef.log";
  const Lines lines = {"WARNING: yt-dlp is old", "ERROR: Unable to download", "exit status 1"};
  ASSERT_FALSE(writeFailureLog(path, lines));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::readText(path),
            "WARNING: yt-dlp is old\nERROR: Unable to download\nexit status 1\n");
  auto read = readFailureLog(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read.value(), lines);
  EXPECT_FALSE(readFailureLog(folder / "missing.log").ok());
}

TEST(FailureLogTest, TheReasonIsTheFirstErrorLineElseTheLast) {
  EXPECT_EQ(failureReason({"WARNING: old", "ERROR: a", "ERROR: b", "exit 1"}), "ERROR: a");
  EXPECT_EQ(failureReason({"WARNING: old", "exit 1"}), "exit 1");
  EXPECT_EQ(failureReason({" ERROR: indented", "last"}), "last");
  EXPECT_EQ(failureReason({}), "");
}

}  // namespace
}  // namespace tavolin
