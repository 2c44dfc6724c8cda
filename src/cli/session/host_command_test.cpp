#include "cli/session/host_command.h"

#include <gtest/gtest.h>

#include "support/environment.h"

namespace tavolin::cli {
namespace {

using Words = std::vector<std::string>;

TEST(HostCommand, SplitsWordsAsAShellDoes) {
  struct Case {
    std::string line;
    Words words;
  } cases[] = {
      {"/a/host", {"/a/host"}},
      {"  valgrind\t--quiet  /a/host \n", {"valgrind", "--quiet", "/a/host"}},
      {"'/Library/Application Support/host' x", {"/Library/Application Support/host", "x"}},
      {R"(/a/b\ c "d \"e\" \$f \g" '')", {"/a/b c", R"(d "e" $f \g)", ""}},
      {R"(a'b'"c"d)", {"abcd"}},
      {R"('it''s')", {"its"}},
  };
  for (const auto& c : cases) {
    auto words = splitCommandLine(c.line);
    ASSERT_TRUE(words.ok()) << c.line << ": " << words.error().message();
    EXPECT_EQ(words.value(), c.words) << c.line;
  }
}

TEST(HostCommand, RefusesLinesThatAreNotWhole) {
  for (const char* line : {"", "  \t", "'open", "\"open", "a \\"}) {
    auto words = splitCommandLine(line);
    EXPECT_FALSE(words.ok()) << line;
  }
}

TEST(HostCommand, TheInstalledHostUnlessOneIsNamed) {
  auto installed = hostCommand(std::nullopt, "/Users/me/");
  ASSERT_TRUE(installed.ok());
  EXPECT_EQ(installed.value(),
            Words{"/Users/me/Library/Application Support/TavolinVideoDownloader/tavolin-host"});
  EXPECT_FALSE(hostCommand(std::nullopt, "").ok());

  auto named = hostCommand(std::string("/opt/h 'a b'"), "");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value(), (Words{"/opt/h", "a b"}));
}

TEST(HostCommand, AProgramWithoutSlashIsLookedUpOnPath) {
  testing::ScopedEnvironment path("PATH", "/nonexistent:/bin:/usr/bin");
  auto found = hostCommand(std::string("sh -c x"), "");
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_TRUE(found.value().front() == "/bin/sh" || found.value().front() == "/usr/bin/sh")
      << found.value().front();
  auto missing = hostCommand(std::string("no-such-program-here"), "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "--host: \"no-such-program-here\" is not a program on PATH");
}

}  // namespace
}  // namespace tavolin::cli
