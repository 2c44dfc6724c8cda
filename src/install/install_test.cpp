#include "install/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "allowed_origins.h"
#include "base/folders.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string leftovers(const std::string& root) {
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".tavolin-", 0) == 0) found += entry.path().string();
  return found;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    oldMask_ = ::umask(022);
    put(executable(), "host-binary");
    put(package_ / "tools/yt-dlp", "yt-dlp-bytes");
    put(package_ / "tools/amd64/ffmpeg", "ffmpeg-bytes");
    put(package_ / "tools/amd64/ffprobe", "ffprobe-bytes");
  }
  void TearDown() override { ::umask(oldMask_); }

  std::string executable() const { return package_ / "tavolin-host"; }
  std::string home() const { return home_.path(); }
  std::string app() const { return applicationFolderOf(home()); }
  std::string chromeManifest() const {
    return home_ /
           "Library/Application Support/Google/Chrome/NativeMessagingHosts/"
           "com.tavolin.video_downloader_macos.json";
  }
  std::string edgeManifest() const {
    return home_ /
           "Library/Application Support/Microsoft Edge/NativeMessagingHosts/"
           "com.tavolin.video_downloader_macos.json";
  }
  Error run() { return install(home(), app(), executable()); }

  testing::TempDir package_, home_;
  mode_t oldMask_ = 0;
};

TEST_F(Install, CopiesToolsAndHostAndWritesBothManifests) {
  ASSERT_FALSE(run());
  struct Expect {
    std::string path, content;
    mode_t mode;
  } files[] = {
      {app() + "/bin/yt-dlp", "yt-dlp-bytes", 0700},
      {app() + "/bin/ffmpeg", "ffmpeg-bytes", 0700},
      {app() + "/bin/ffprobe", "ffprobe-bytes", 0700},
      {app() + "/tavolin-host", "host-binary", 0700},
  };
  for (const auto& f : files) {
    EXPECT_EQ(slurp(f.path), f.content) << f.path;
    EXPECT_EQ(modeOf(f.path), f.mode) << f.path;
  }
  EXPECT_EQ(modeOf(app() + "/bin"), 0700u);
  EXPECT_EQ(modeOf(app()), 0700u);
  EXPECT_EQ(modeOf(fs::path(chromeManifest()).parent_path()), 0755u);

  std::string manifest = "{\"allowed_origins\":[\"" + std::string(allowedOrigins[0]) + "\",\"" +
                         std::string(allowedOrigins[1]) + "\",\"" + std::string(allowedOrigins[2]) +
                         "\"],\"description\":\"tavolin Video Downloader for macOS\","
                         "\"name\":\"com.tavolin.video_downloader_macos\",\"path\":\"" +
                         app() + "/tavolin-host\",\"type\":\"stdio\"}";
  EXPECT_EQ(slurp(chromeManifest()), manifest);
  EXPECT_EQ(slurp(edgeManifest()), manifest);
  EXPECT_EQ(modeOf(chromeManifest()), 0600u);
  EXPECT_EQ(modeOf(edgeManifest()), 0600u);
  EXPECT_EQ(leftovers(home()), "");
}

TEST_F(Install, RunningAgainRenewsEverythingIdentically) {
  ASSERT_FALSE(run());
  std::string first = slurp(chromeManifest());
  ::chmod((app() + "/bin/ffmpeg").c_str(), 0644);
  put(package_ / "tools/amd64/ffmpeg", "newer-ffmpeg");
  ASSERT_FALSE(run());
  EXPECT_EQ(slurp(chromeManifest()), first);
  EXPECT_EQ(slurp(edgeManifest()), first);
  EXPECT_EQ(slurp(app() + "/bin/ffmpeg"), "newer-ffmpeg");
  EXPECT_EQ(modeOf(app() + "/bin/ffmpeg"), 0700u);
}

TEST_F(Install, ExistingFoldersKeepTheirModes) {
  fs::create_directories(app() + "/bin");
  ::chmod((app() + "/bin").c_str(), 0750);
  ASSERT_FALSE(run());
  EXPECT_EQ(modeOf(app() + "/bin"), 0750u);
}

TEST_F(Install, MissingSourcesAreNamedInToolOrderAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakPackage;
    const char* tool;
  } cases[] = {
      {"empty ffmpeg", [](const fs::path& p) { put(p / "tools/amd64/ffmpeg", ""); }, "ffmpeg"},
      {"yt-dlp and ffprobe missing",
       [](const fs::path& p) {
         fs::remove(p / "tools/yt-dlp");
         fs::remove(p / "tools/amd64/ffprobe");
       },
       "yt-dlp"},
      {"folder in place of yt-dlp",
       [](const fs::path& p) {
         fs::remove(p / "tools/yt-dlp");
         fs::create_directory(p / "tools/yt-dlp");
       },
       "yt-dlp"},
      {"dangling link for ffprobe",
       [](const fs::path& p) {
         fs::remove(p / "tools/amd64/ffprobe");
         fs::create_symlink(p / "nowhere", p / "tools/amd64/ffprobe");
       },
       "ffprobe"},
  };
  for (const auto& c : cases) {
    testing::TempDir package, home;
    put(package / "tavolin-host", "host");
    put(package / "tools/yt-dlp", "y");
    put(package / "tools/amd64/ffmpeg", "f");
    put(package / "tools/amd64/ffprobe", "p");
    c.breakPackage(package.path());
    Error e = install(home.path(), applicationFolderOf(home.path()), package / "tavolin-host");
    EXPECT_EQ(e.message(), std::string("Missing ") + c.tool +
                               ". Extract the complete tavolin Video Downloader ZIP and try again.")
        << c.name;
    EXPECT_TRUE(fs::is_empty(home.path())) << c.name;
  }
}

TEST_F(Install, LinkToNonEmptyToolPasses) {
  put(package_ / "elsewhere/yt-dlp", "linked");
  fs::remove(package_ / "tools/yt-dlp");
  fs::create_symlink(package_ / "elsewhere/yt-dlp", package_ / "tools/yt-dlp");
  ASSERT_FALSE(run());
  EXPECT_EQ(slurp(app() + "/bin/yt-dlp"), "linked");
  EXPECT_EQ(modeOf(app() + "/bin/yt-dlp"), 0700u);  // a copy, not a link
}

TEST_F(Install, UnreadableExecutableWritesNothing) {
  Error e = install(home(), app(), package_ / "gone");
  EXPECT_TRUE(e);
  EXPECT_NE(e.message().find("gone"), std::string::npos) << e.message();
  EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(Install, ToolFolderThatCannotBeCreated) {
  put(app(), "a file where the application folder belongs");
  Error e = run();
  EXPECT_TRUE(e);
  EXPECT_FALSE(fs::exists(chromeManifest()));
}

TEST_F(Install, InstalledHostThatCannotBeWritten) {
  fs::create_directories(app() + "/tavolin-host/inside");
  EXPECT_TRUE(run());
  EXPECT_EQ(slurp(app() + "/bin/ffprobe"), "ffprobe-bytes");
  EXPECT_FALSE(fs::exists(chromeManifest()));
  EXPECT_EQ(leftovers(home()), "");
}

TEST_F(Install, ChromeFailureStopsBeforeEdge) {
  put(home_ / "Library/Application Support/Google", "not a folder");
  EXPECT_TRUE(run());
  EXPECT_TRUE(fs::exists(app() + "/tavolin-host"));
  EXPECT_FALSE(fs::exists(edgeManifest()));
}

TEST_F(Install, EdgeFailureKeepsChromeManifest) {
  put(home_ / "Library/Application Support/Microsoft Edge", "not a folder");
  Error e = run();
  EXPECT_TRUE(e);
  EXPECT_NE(e.message().find("Microsoft Edge"), std::string::npos) << e.message();
  EXPECT_TRUE(fs::exists(chromeManifest()));
}

}  // namespace
}  // namespace tavolin
