#include "cli/doctor/tool_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ToolCheck, EachToolMustBeThereRunAndTellItsVersion) {
  struct Case {
    std::string label;
    std::string tool;
    std::string content;  // empty: no file; "/": a folder; "->": a link to a missing file
    mode_t mode;
    bool ok;
    std::vector<std::string> details;
  } cases[] = {
      {"yt-dlp answers",
       "yt-dlp",
       "#!/bin/sh\n[ \"$1\" = --version ] && echo 2026.01.02\n",
       0700,
       true,
       {"2026.01.02\n", "/bin/yt-dlp"}},
      {"ffmpeg answers",
       "ffmpeg",
       "#!/bin/sh\n[ \"$1\" = -version ] && printf 'ffmpeg version 6.1\\nmore\\n'\n",
       0700,
       true,
       {"ffmpeg version 6.1\n"}},
      {"missing", "ffprobe", "", 0, false, {"/bin/ffprobe is missing\n"}},
      {"a dangling link",
       "ffmpeg",
       "->",
       0,
       false,
       {"is a symbolic link to a file that does not exist"}},
      {"a folder", "ffprobe", "/", 0700, false, {"is not a regular file"}},
      {"not executable", "yt-dlp", "#!/bin/sh\n", 0600, false, {"is not executable (mode 0600)"}},
      {"fails",
       "yt-dlp",
       "#!/bin/sh\nexit 2\n",
       0700,
       false,
       {"yt-dlp --version failed (exit status 2)"}},
      {"killed",
       "ffmpeg",
       "#!/bin/sh\nkill -9 $$\n",
       0700,
       false,
       {"ffmpeg -version failed (ended by a signal)"}},
      {"cannot run",
       "ffmpeg",
       std::string("\x7f"
                   "ELF garbage",
                   11),
       0700,
       false,
       {"cannot be run: "}},
  };
  for (const auto& c : cases) {
    testing::TempDir app;
    const std::string path = app / ("bin/" + c.tool);
    fs::create_directories(app / "bin");
    if (c.content == "/") {
      fs::create_directory(path);
    } else if (c.content == "->") {
      fs::create_symlink(app / "gone", path);
    } else if (!c.content.empty()) {
      testing::writeText(path, c.content);
      ::chmod(path.c_str(), c.mode);
    }
    const Check check = checkTool(app.path(), c.tool);
    EXPECT_EQ(check.ok, c.ok) << c.label << ": " << findingsText(check);
    EXPECT_EQ(check.name, "tool " + c.tool);
    for (const auto& detail : c.details)
      EXPECT_TRUE(has(findingsText(check), detail)) << c.label << ": " << findingsText(check);
    EXPECT_EQ(check.mend.empty(), c.ok) << c.label;
    if (c.content == "->") {
      EXPECT_EQ(check.summary, "a link to a missing file");
    }
  }
}

TEST(ToolCheck, ARefusedCpuTypeIsTheCaseForRosetta) {
  struct Case {
    std::string label;
    std::string startError;
    std::string output;
    int exitStatus;
    ToolFault fault;
  } cases[] = {
      {"macOS refuses the start", "posix_spawn /a/bin/ffmpeg: Bad CPU type in executable", "", -1,
       ToolFault::needsRosetta},
      {"a shell says so", "", "/a/bin/ffmpeg: bad CPU type in executable\n", 126,
       ToolFault::needsRosetta},
      {"in any case, with another status", "", "BAD CPU TYPE", 1, ToolFault::needsRosetta},
      {"another start failure", "exec /a/bin/ffmpeg: Exec format error", "", -1,
       ToolFault::unknown},
      {"a plain failure", "", "ffmpeg: unrecognized option\n", 1, ToolFault::unknown},
      {"a shell's other refusal", "", "/a/bin/ffmpeg: Permission denied\n", 126,
       ToolFault::unknown},
      // A tool that works is not at fault whatever it prints.
      {"the words in a working tool's output", "", "bad CPU type\n", 0, ToolFault::unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toolFault(c.startError, c.output, c.exitStatus), c.fault) << c.label;
}

TEST(ToolCheck, AToolWhoseCpuTypeIsRefusedNamesRosettaAndHowToInstallIt) {
  testing::TempDir app;
  fs::create_directories(app / "bin");
  // What a wrapper that runs an x86-64 program prints on a Mac without Rosetta.
  testing::writeText(app / "bin/ffmpeg",
                     "#!/bin/sh\necho \"$0.real: Bad CPU type in executable\"\nexit 126\n");
  ::chmod((app / "bin/ffmpeg").c_str(), 0700);
  const Check check = checkTool(app.path(), "ffmpeg");
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(has(findingsText(check), "/bin/ffmpeg cannot be run: " + std::string(rosettaCause)))
      << findingsText(check);
  EXPECT_TRUE(has(findingsText(check), "Bad CPU type in executable")) << findingsText(check);
  EXPECT_EQ(check.mend,
            "install Rosetta: run this in Terminal:\n"
            "\tsoftwareupdate --install-rosetta --agree-to-license\n");
}

TEST(ToolCheck, OnAppleSiliconAWorkingToolWithoutArm64CodeStaysOkWithWhatFollows) {
  const std::string answers = "#!/bin/sh\n[ \"$1\" = -version ] && echo 'ffmpeg version 6.1'\n";
  const std::string note = "/bin/ffmpeg is a script, with no arm64 code of its own";
  struct Case {
    std::string label;
    std::string machine;  // as the test seam takes it
    std::string content;
    bool ok;
    bool noted;
  } cases[] = {
      {"Apple Silicon", "arm64", answers, true, true},
      {"an Intel Mac", "x86_64", answers, true, false},
      {"another machine", "other", answers, true, false},
      // A tool that does not work is a problem of its own, told without the note.
      {"Apple Silicon, a failing tool", "arm64", "#!/bin/sh\nexit 3\n", false, false},
  };
  for (const auto& c : cases) {
    testing::ScopedEnvironment machine("TAVOLIN_TEST_HOST_ARCHITECTURE", c.machine);
    testing::TempDir app;
    fs::create_directories(app / "bin");
    testing::writeText(app / "bin/ffmpeg", c.content);
    ::chmod((app / "bin/ffmpeg").c_str(), 0700);
    const Check check = checkTool(app.path(), "ffmpeg");
    EXPECT_EQ(check.ok, c.ok) << c.label << ": " << findingsText(check);
    EXPECT_EQ(has(findingsText(check), note), c.noted) << c.label << ": " << findingsText(check);
    if (c.ok) {
      EXPECT_EQ(check.summary, "ffmpeg version 6.1") << c.label;
      EXPECT_TRUE(check.mend.empty()) << c.label;
    }
  }
}

TEST(ToolCheck, AMissingToolNamesWhatTheHostWouldUseInstead) {
  testing::TempDir app, elsewhere, noFixedFolders;
  // The Homebrew folders the host looks in first are looked for in an empty folder.
  testing::ScopedEnvironment root("TAVOLIN_TEST_PROGRAM_ROOT", noFixedFolders.path());
  // The browser starts the host with launchd's PATH: a tool on this process's PATH alone is no
  // fallback, one on launchd's is, whatever this process's PATH holds.
  testing::writeText(elsewhere / "only-here", "#!/bin/sh\n");
  ::chmod((elsewhere / "only-here").c_str(), 0755);
  {
    testing::ScopedEnvironment path("PATH", elsewhere.path());
    const Check onlyHere = checkTool(app.path(), "only-here");
    EXPECT_FALSE(has(findingsText(onlyHere), elsewhere.path())) << findingsText(onlyHere);
    EXPECT_TRUE(has(findingsText(onlyHere), "downloads fail with")) << findingsText(onlyHere);
    const std::string shell = findingsText(checkTool(app.path(), "sh"));
    EXPECT_TRUE(has(shell, "the host falls back to /usr/bin/sh") ||
                has(shell, "the host falls back to /bin/sh"))
        << shell;
  }
  testing::ScopedEnvironment path("PATH", app.path());
  const Check check = checkTool(app.path(), "no-such-tool");
  EXPECT_TRUE(
      has(findingsText(check), "downloads fail with \"tavolin Video Downloader could not find"))
      << findingsText(check);
}

}  // namespace
}  // namespace tavolin::cli
