#include "cli/nm_invocation.h"

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

TEST(ShellWord, QuotesWhatAShellWouldSplitOrExpand) {
  const struct {
    std::string_view text, word;
  } cases[] = {
      {"/usr/local/bin/tavolin-nm", "/usr/local/bin/tavolin-nm"},
      {"/Users/me/Library/Application Support/T/tavolin-nm",
       "\"/Users/me/Library/Application Support/T/tavolin-nm\""},
      {"/Users/a\"b/$HOME/`x`/c\\d", "\"/Users/a\\\"b/\\$HOME/\\`x\\`/c\\\\d\""},
      {"/Users/it's/nm", "\"/Users/it's/nm\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(shellWord(c.text), c.word) << c.text;
}

TEST(NmInvocation, BareNameOnlyWhenThePathFindsThisProgram) {
  struct stat self {
  }, other{};
  self.st_dev = 1, self.st_ino = 10;
  other.st_dev = 1, other.st_ino = 11;
  const std::string installed = "/Users/me/Library/Application Support/T/tavolin-nm";
  EXPECT_EQ(nmInvocationOf(&self, &self, installed, true, "/pkg/tavolin-nm"), "tavolin-nm");
  EXPECT_EQ(nmInvocationOf(&other, &self, installed, true, "/pkg/tavolin-nm"),
            shellWord(installed));
  EXPECT_EQ(nmInvocationOf(nullptr, &self, installed, true, "/pkg/tavolin-nm"),
            shellWord(installed));
  // Nothing installed: the program that runs is the one that can run the hint.
  EXPECT_EQ(nmInvocationOf(nullptr, &self, installed, false, "/pkg dir/tavolin-nm"),
            "\"/pkg dir/tavolin-nm\"");
  // Another file with the same inode number on another device is another program.
  other.st_dev = 2, other.st_ino = 10;
  EXPECT_EQ(nmInvocationOf(&other, &self, installed, true, "/pkg/tavolin-nm"),
            shellWord(installed));
}

}  // namespace
}  // namespace tavolin::cli
