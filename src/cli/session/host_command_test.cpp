#include "cli/session/host_command.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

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

void plantProgram(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing::writeText(path, "#!/bin/sh\n");
  ::chmod(path.c_str(), 0755);
}

TEST(HostCommand, TheInstalledHostUnlessOneIsNamed) {
  testing::TempDir home;
  const std::string path = home / "Library/Application Support/TavolinVideoDownloader/tavolin-host";
  // The doctor named as tavolin-nm runs where the user types it.
  const std::string nm = "\"/Users/me/Library/Application Support/X/tavolin-nm\"";
  auto missing = hostCommand(std::nullopt, home.path(), nm);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "the host is not installed: there is no " + path +
                                           "; run install.command, then " + nm + " doctor");
  plantProgram(path);
  auto installed = hostCommand(std::nullopt, home.path(), nm);
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  EXPECT_EQ(installed.value(), Words{path});
  EXPECT_FALSE(hostCommand(std::nullopt, "", "tavolin-nm").ok());

  auto named = hostCommand(std::string("/opt/h 'a b'"), "", "tavolin-nm");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value(), (Words{"/opt/h", "a b"}));
}

TEST(HostCommand, AProgramWithoutSlashIsLookedUpOnPath) {
  testing::ScopedEnvironment path("PATH", "/nonexistent:/bin:/usr/bin");
  auto found = hostCommand(std::string("sh -c x"), "", "tavolin-nm");
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_TRUE(found.value().front() == "/bin/sh" || found.value().front() == "/usr/bin/sh")
      << found.value().front();
  auto missing = hostCommand(std::string("no-such-program-here"), "", "tavolin-nm");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "--host: \"no-such-program-here\" is not a program on PATH");
}

// The installed host's own folder holds a space; given unquoted, the value splits there.
TEST(HostCommand, AnUnquotedPathWithASpaceIsToldHowToQuote) {
  testing::TempDir folder;
  struct Case {
    std::string program;  // below folder
    std::string shown;    // how --host should be given, with folder as F
  } cases[] = {
      {"Application Support/tavolin-host", R"("'F/Application Support/tavolin-host'")"},
      {"it's here/host", R"("'F/it'\\''s here/host'")"},
      {"a $b/host", R"("'F/a \$b/host'")"},
  };
  for (const auto& c : cases) {
    const std::string path = folder / c.program;
    plantProgram(path);
    std::string shown = c.shown;
    shown.replace(shown.find('F'), 1, folder.path());
    auto split = hostCommand(path, "", "tavolin-nm");
    ASSERT_FALSE(split.ok()) << path;
    EXPECT_EQ(split.error().message(),
              "--host: the whole value is a program, but --host splits its value into words as a "
              "shell does; quote the path inside it, as in --host " +
                  shown)
        << path;
    // Given as shown (after the shell's own quote removal), it names the program.
    auto quoted =
        hostCommand(path.find('\'') == std::string::npos ? "'" + path + "'" : "\"" + path + "\"",
                    "", "tavolin-nm");
    ASSERT_TRUE(quoted.ok()) << quoted.error().message();
    EXPECT_EQ(quoted.value(), Words{path});
  }
  // Where the first word is a file, or the whole value names nothing, the words stand as given.
  const std::string program = folder / "Application Support/tavolin-host";
  plantProgram(folder / "Application");
  EXPECT_EQ(hostCommand(program, "", "tavolin-nm").value(),
            (Words{folder / "Application", "Support/tavolin-host"}));
  EXPECT_EQ(hostCommand(folder / "no such/host", "", "tavolin-nm").value(),
            (Words{folder / "no", "such/host"}));
}

// The browser starts the host in its folder; relative words must still name their files there.
TEST(HostCommand, TheHostStartsInItsFolderWithRelativeFilesMadeAbsolute) {
  testing::TempDir working;
  const std::string w = working.path();
  plantProgram(w + "/build/tavolin-host");
  plantProgram(w + "/relative/fake-host");
  std::filesystem::create_directories(w + "/data");
  std::filesystem::create_symlink("build/tavolin-host", w + "/link");
  struct Case {
    const char* label;
    Words command;
    std::string workingFolder;
    Words expected;
    std::string folder;
  } cases[] = {
      {"the installed host",
       {w + "/build/tavolin-host"},
       w,
       {w + "/build/tavolin-host"},
       w + "/build"},
      {"a relative program", {"build/tavolin-host"}, w, {w + "/build/tavolin-host"}, w + "/build"},
      {"a wrapper: the host is the last file",
       {"/bin/sh", "-q", "./build/tavolin-host"},
       w,
       {"/bin/sh", "-q", w + "/build/tavolin-host"},
       w + "/build"},
      {"two relative files, the last is the host",
       {"././build/tavolin-host", "relative/fake-host"},
       w,
       {w + "/build/tavolin-host", w + "/relative/fake-host"},
       w + "/relative"},
      {"folders and words that name nothing stay",
       {"/bin/sh", "data", "relative/fake-host", "-c", "echo build/tavolin-host", ""},
       w,
       {"/bin/sh", "data", w + "/relative/fake-host", "-c", "echo build/tavolin-host", ""},
       w + "/relative"},
      {"the program itself when nothing else is a file",
       {"/bin/sh", "-c", "exit 0", "sh"},
       w,
       {"/bin/sh", "-c", "exit 0", "sh"},
       "/bin"},
      {"a link's own folder", {"link"}, w, {w + "/link"}, w},
      {"no file at all",
       {"/nonexistent/tavolin-host", "x"},
       w,
       {"/nonexistent/tavolin-host", "x"},
       ""},
      {"the working folder unknown", {"./build/tavolin-host"}, "", {"./build/tavolin-host"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const HostLaunch launch = hostLaunch(c.command, c.workingFolder);
    EXPECT_EQ(launch.command, c.expected);
    EXPECT_EQ(launch.folder, c.folder);
  }
}

}  // namespace
}  // namespace tavolin::cli
