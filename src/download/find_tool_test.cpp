#include "download/find_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;

// The tool folder of an application folder, the two system folders below a fake root, and a
// folder for the search path; nothing of the machine's own folders is looked at.
class FindToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& folder : {toolFolder(), homebrew(), local(), onPath()})
      fs::create_directories(folder);
  }

  std::string toolFolder() const { return toolFolderOf(app_ / "app"); }
  std::string homebrew() const { return root_ / "opt/homebrew/bin"; }
  std::string local() const { return root_ / "usr/local/bin"; }
  std::string onPath() const { return other_ / "path"; }

  static std::string tool(const std::string& folder, const std::string& name, mode_t mode = 0755) {
    const std::string path = folder + "/" + name;
    testing::writeText(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
  Result<std::string> find(const std::string& name) { return findTool(app_ / "app", name); }
  static std::string missing(const std::string& name) {
    return "tavolin Video Downloader could not find " + name +
           ". Run install.command from the complete Mac package.";
  }

  TempDir app_, root_, other_;
  ScopedEnvironment rootVariable_{"TAVOLIN_TEST_PROGRAM_ROOT", root_.path()};
  ScopedEnvironment path_{"PATH", onPath()};
};

TEST_F(FindToolTest, FoldersAreTriedInOrder) {
  const std::string fromPath = tool(onPath(), "yt-dlp");
  EXPECT_EQ(find("yt-dlp").value(), fromPath);
  const std::string fromLocal = tool(local(), "yt-dlp");
  EXPECT_EQ(find("yt-dlp").value(), fromLocal);
  const std::string fromHomebrew = tool(homebrew(), "yt-dlp");
  EXPECT_EQ(find("yt-dlp").value(), fromHomebrew);
  const std::string installed = tool(toolFolder(), "yt-dlp");
  EXPECT_EQ(find("yt-dlp").value(), installed);
  // Nothing is remembered between calls.
  fs::remove(installed);
  EXPECT_EQ(find("yt-dlp").value(), fromHomebrew);
}

TEST_F(FindToolTest, OnlyExecutableRegularFilesCountInTheFixedFolders) {
  const std::string target = tool(other_.path(), "real-ffmpeg", 0700);
  fs::create_symlink(target, toolFolder() + "/ffmpeg");
  EXPECT_EQ(find("ffmpeg").value(), toolFolder() + "/ffmpeg");  // a link to a program is taken

  tool(toolFolder(), "ffprobe", 0644);                        // no execute bit
  fs::create_directories(homebrew() + "/ffprobe");            // a folder
  fs::create_symlink(other_ / "gone", local() + "/ffprobe");  // a dangling link
  EXPECT_EQ(find("ffprobe").error().message(), missing("ffprobe"));

  tool(local(), "yt-dlp", 0001);  // any one execute bit will do
  EXPECT_EQ(find("yt-dlp").value(), local() + "/yt-dlp");
}

TEST_F(FindToolTest, TheSearchPathCountsOnlyWithAnAbsoluteResult) {
  TempDir working;
  const std::string previous = fs::current_path();
  fs::current_path(working.path());
  tool(working.path(), "ffprobe");
  for (const char* path : {".", "", ":", "./"}) {
    ScopedEnvironment relative("PATH", path);
    EXPECT_EQ(find("ffprobe").error().message(), missing("ffprobe")) << "PATH=" << path;
  }
  {
    ScopedEnvironment both("PATH", ".:" + working.path());
    EXPECT_EQ(find("ffprobe").error().message(), missing("ffprobe"));  // "." is found first
  }
  {
    ScopedEnvironment unset("PATH", std::nullopt);
    EXPECT_EQ(find("ffprobe").error().message(), missing("ffprobe"));
  }
  ScopedEnvironment absolute("PATH", "/nonexistent:" + working.path());
  EXPECT_EQ(find("ffprobe").value(), working / "ffprobe");
  fs::current_path(previous);
}

// A search path given in place of the inherited PATH: the inherited one is not looked at.
TEST_F(FindToolTest, AGivenSearchPathTakesThePlaceOfTheInheritedOne) {
  tool(onPath(), "yt-dlp");
  TempDir given;
  const std::string path = "/nonexistent:" + given.path();
  EXPECT_EQ(findTool(app_ / "app", "yt-dlp", path).error().message(), missing("yt-dlp"));
  const std::string fromGiven = tool(given.path(), "yt-dlp");
  EXPECT_EQ(findTool(app_ / "app", "yt-dlp", path).value(), fromGiven);
  EXPECT_EQ(findTool(app_ / "app", "yt-dlp", "").error().message(), missing("yt-dlp"));
  // The fixed folders still come first.
  const std::string fromLocal = tool(local(), "yt-dlp");
  EXPECT_EQ(findTool(app_ / "app", "yt-dlp", path).value(), fromLocal);
}

}  // namespace
}  // namespace tavolin
