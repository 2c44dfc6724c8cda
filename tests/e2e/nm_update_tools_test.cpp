// tavolin-nm update-tools against fake yt-dlp programs (shell scripts) that update themselves,
// are up to date, fail, break themselves or hang; none of them reaches the network. Whatever
// happens, the installed yt-dlp is either the update or byte for byte what it was, and the tool
// folder holds nothing else afterwards.

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/process.h"
#include "support/syscall_tamper.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

// Built with the test seams, so that TAVOLIN_TEST_TIME_LIMIT_MS can shorten yt-dlp -U's limit.
const std::string nmWithFakes = TAVOLIN_NM_WITH_FAKES_BINARY;

const std::string oldVersion = "2025.01.02";
const std::string newVersion = "2025.10.22";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A yt-dlp that tells version, and on "-U" (alone) runs update.
std::string fakeYtDlp(const std::string& version, const std::string& update) {
  return "#!/bin/sh\n"
         "if [ \"$#\" -ne 1 ]; then echo \"unexpected arguments: $*\" >&2; exit 9; fi\n"
         "case \"$1\" in\n"
         "--version) echo " +
         version +
         " ;;\n"
         "-U)\n" +
         update +
         "\n;;\n"
         "*) exit 2 ;;\n"
         "esac\n";
}

class NmUpdateTools : public ::testing::Test {
 protected:
  std::string home() const { return dir_ / "home"; }
  std::string bin() const {
    return home() + "/Library/Application Support/TavolinVideoDownloader/bin";
  }
  std::string installed() const { return bin() + "/yt-dlp"; }
  // The program a self-update puts in its own place.
  std::string next() const { return dir_ / "next"; }

  void install(const std::string& content) {
    fs::create_directories(bin());
    writeText(installed(), content);
    ::chmod(installed().c_str(), 0700);
    writeText(next(), fakeYtDlp(newVersion, "echo 'yt-dlp is up to date'"));
  }

  testing::ProcessResult updateTools(const std::string& timeLimitMs = "") {
    testing::ProcessOptions options;
    options.arguments = {"update-tools"};
    options.environment =
        testing::environmentWith({{"HOME", home()}, {"TAVOLIN_TEST_TIME_LIMIT_MS", timeLimitMs}});
    auto run = testing::runProcess(nmWithFakes, options);
    EXPECT_TRUE(run.ok()) << run.error().message();
    return run.ok() ? run.value() : testing::ProcessResult{};
  }

  testing::TempDir dir_;
};

// yt-dlp's own way: the new release written beside the program as ".new", the program moved
// to ".old", the new one moved in, the old one removed.
std::string selfUpdate(const std::string& next, bool removeOld = true) {
  return "echo 'Current version: stable@" + oldVersion + "'\n" + "echo 'Latest version: stable@" +
         newVersion + "'\n" + "cp '" + next +
         "' \"$0.new\" && chmod 755 \"$0.new\" && mv \"$0\" \"$0.old\" && mv \"$0.new\" \"$0\"" +
         (removeOld ? " && rm \"$0.old\"" : "") + "\n" + "echo 'Updated yt-dlp to stable@" +
         newVersion + "'";
}

TEST_F(NmUpdateTools, AnUpdateTakesThePlaceOfTheInstalledYtDlp) {
  for (bool removeOld : {true, false}) {
    SCOPED_TRACE(removeOld ? "old version removed" : "old version left beside it");
    fs::remove_all(home());
    install(fakeYtDlp(oldVersion, selfUpdate(next(), removeOld)));
    auto run = updateTools();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(has(run.out, "yt-dlp updated: " + oldVersion + " \u2192 " + newVersion + "\n"))
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readText(installed()), readText(next()));
    EXPECT_EQ(testing::permissionBits(installed()), 0700);
    EXPECT_EQ(testing::folderEntries(bin()), std::vector<std::string>{"yt-dlp"});
  }
}

TEST_F(NmUpdateTools, AnInstalledYtDlpThatTellsNoVersionIsStillUpdated) {
  install("#!/bin/sh\n[ \"$1\" = -U ] || exit 1\n" + selfUpdate(next()) + "\n");
  auto run = updateTools();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(has(run.out, "yt-dlp updated: unknown version \u2192 " + newVersion + "\n"))
      << run.out;
  EXPECT_EQ(readText(installed()), readText(next()));
}

TEST_F(NmUpdateTools, UpToDateLeavesTheInstalledFileAlone) {
  // Even an updater that rewrites its file with the same version leaves the installed one as it
  // was: same file, same bytes.
  const std::string sameAgain =
      "cp \"$0\" \"$0.new\" && mv \"$0.new\" \"$0\"\necho 'yt-dlp is up to date'";
  for (const std::string& update :
       {std::string("echo 'yt-dlp is up to date (stable@" + oldVersion + ")'"), sameAgain}) {
    SCOPED_TRACE(update);
    fs::remove_all(home());
    const std::string content = fakeYtDlp(oldVersion, update);
    install(content);
    const struct stat before = testing::statusOf(installed());
    auto run = updateTools();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(has(run.out, "yt-dlp is up to date: " + oldVersion + "\n")) << run.out;
    EXPECT_EQ(readText(installed()), content);
    EXPECT_EQ(testing::statusOf(installed()).st_ino, before.st_ino);
    EXPECT_EQ(testing::folderEntries(bin()), std::vector<std::string>{"yt-dlp"});
  }
}

TEST_F(NmUpdateTools, AFailedUpdateKeepsTheInstalledYtDlp) {
  struct Case {
    std::string label;
    std::string update;  // what the fake does on -U
    std::string reason;
    std::vector<std::string> shown;  // lines of its output shown, in this order
    std::string timeLimitMs = "";
  } cases[] = {
      {"fails",
       "echo 'Current version: stable@" + oldVersion +
           "'\n"
           "echo 'partial' > \"$0.new\"\n"
           "echo 'ERROR: Unable to fetch updates: timed out' >&2\nexit 100",
       "yt-dlp -U failed (exit status 100)",
       {"  Current version: stable@" + oldVersion, "  ERROR: Unable to fetch updates: timed out"}},
      {"killed", "echo dying\nkill -9 $$", "yt-dlp -U failed (ended by a signal)", {"  dying"}},
      {"overwrites itself with garbage",
       "printf 'garbage\\0\\1' > \"$0\"",
       "the updated yt-dlp does not work: ",
       {}},
      {"breaks its --version",
       "printf '#!/bin/sh\\necho broken >&2\\nexit 1\\n' > \"$0\"",
       "the updated yt-dlp does not work: yt-dlp --version failed (exit status 1)",
       {}},
      {"tells no version",
       "printf '#!/bin/sh\\necho\\n' > \"$0\"",
       "the updated yt-dlp does not work: yt-dlp --version told no version",
       {}},
      {"deletes itself",
       "rm \"$0\"\necho 'Updated'",
       "yt-dlp -U left no program behind",
       {"  Updated"}},
      {"leaves a folder",
       "rm \"$0\" && mkdir \"$0\" && touch \"$0/inside\"",
       "yt-dlp -U left something other than a regular file",
       {}},
      {"leaves a link to a working yt-dlp",
       "rm \"$0\" && ln -s '" + next() + "' \"$0\"",
       "yt-dlp -U left something other than a regular file",
       {}},
      {"hangs",
       "echo 'Updating to stable@" + newVersion +
           " ...'\n"
           "cp \"$0\" \"$0.new\"\nsleep 600",
       "yt-dlp -U did not finish within 5 minutes",
       {"  Updating to stable@" + newVersion + " ..."},
       "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(home());
    const std::string content = fakeYtDlp(oldVersion, c.update);
    install(content);
    auto run = updateTools(c.timeLimitMs);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = testing::linesOf(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("tavolin-nm: yt-dlp was not updated: " + c.reason))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; the installed yt-dlp " + oldVersion + " is kept"))
        << lines[0];
    if (c.shown.empty()) {
      EXPECT_EQ(lines.size(), 1u) << run.err;
    } else {
      ASSERT_GE(lines.size(), 2u) << run.err;
      EXPECT_EQ(lines[1], "last lines of yt-dlp -U:");
      EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.shown);
    }
    EXPECT_EQ(readText(installed()), content);
    EXPECT_EQ(testing::permissionBits(installed()), 0700);
    EXPECT_EQ(testing::folderEntries(bin()), std::vector<std::string>{"yt-dlp"});
  }
}

// Killed as it flushes the update to stable storage, before the update takes the installed
// program's place: the installed yt-dlp is the old one, whole, the very same file.
TEST_F(NmUpdateTools, KilledAtItsFlushTheInstalledYtDlpIsTheOldOneWhole) {
  const std::string log = dir_ / "calls.log";
  const auto launcher = testing::tamperingTracingLauncher({"fsync:signal=KILL"}, "rename", log);
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  const std::string content = fakeYtDlp(oldVersion, selfUpdate(next()));
  install(content);
  const struct stat before = testing::statusOf(installed());

  testing::ProcessOptions options;
  options.arguments.assign(launcher.begin() + 1, launcher.end());
  options.arguments.push_back(nmWithFakes);
  options.arguments.push_back("update-tools");
  options.environment = testing::environmentWith({{"HOME", home()}});
  auto run = testing::runProcess(launcher.front(), options);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run.value().signal, SIGKILL) << run.value().out << run.value().err;

  EXPECT_EQ(readText(installed()), content);
  const struct stat after = testing::statusOf(installed());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::permissionBits(installed()), 0700);
  // Killed at the flush of its copy, the only call it was killed at, before any rename of its
  // own (the updater's renames are of its copy's names).
  const std::string calls = readText(log);
  EXPECT_TRUE(has(calls, "fsync(") && has(calls, "/bin/.tavolin-")) << calls;
  EXPECT_FALSE(has(calls, ", \"" + installed() + "\")")) << calls;
  // The copy stays where the kill left it, beside the installed program.
  const auto entries = testing::folderEntries(bin());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], "yt-dlp");
  EXPECT_TRUE(entries[0].starts_with(".tavolin-")) << entries[0];
  EXPECT_EQ(readText(bin() + "/" + entries[0]), readText(next()));
}

TEST_F(NmUpdateTools, WithoutAnInstalledYtDlpItSaysHowToInstall) {
  fs::create_directories(bin());
  auto run = updateTools();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavolin-nm: yt-dlp is not installed: " + installed() +
                         " is missing; run install.command (tavolin-host install) from the "
                         "unpacked package again\n");
  EXPECT_TRUE(testing::folderEntries(bin()).empty());
}

}  // namespace
}  // namespace tavolin
