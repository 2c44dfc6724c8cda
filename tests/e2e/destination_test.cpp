// "validateDirectory" and "chooseDirectory" through the built executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_program.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::askHost;

const std::string chooserScript =
    "POSIX path of (choose folder with prompt \"Choose a tavolin Video Downloader save folder\")";
const std::string notAbsolute = R"({"error":"Enter an absolute macOS folder path."})";
const std::string noFolder =
    R"({"error":"The download folder does not exist or is inaccessible."})";
const std::string pickerFailed = R"({"error":"Could not open the macOS folder picker."})";

class Destination : public ::testing::Test {
 protected:
  std::string validate(const std::string& directoryJson) {
    auto answer = askHost(home_.path(),
                          R"({"action":"validateDirectory","Directory":)" + directoryJson + "}");
    EXPECT_EQ(answer.exitCode, 0);
    return answer.reply;
  }
  std::string choose() {
    auto answer =
        askHost(home_.path(), R"({"action":"chooseDirectory"})",
                {{"TAVOLIN_TEST_PROGRAM_ROOT", programs_.path()}}, testing::hostWithFakesBinary);
    EXPECT_EQ(answer.exitCode, 0);
    return answer.reply;
  }
  static std::string quoted(const std::string& text) { return std::string(1, '"') + text + '"'; }
  static std::string directoryReply(const std::string& path) {
    return R"({"directory":")" + path + "\"}";
  }

  testing::TempDir home_, programs_;
  testing::FakeProgram osascript_{programs_.path(), "/usr/bin/osascript"};
};

TEST_F(Destination, ValidateAnswersTheCleanedFolder) {
  fs::create_directories(home_ / "Movies");
  fs::create_directories(home_ / "Music");
  testing::writeText(home_ / "file", "x");
  struct Case {
    std::string directory, reply;
  } cases[] = {
      {"\"\"", noFolder},  // the default folder does not exist yet
      {quoted(home_ / "Movies"), directoryReply(home_ / "Movies")},
      {quoted(home_.path() + "//Movies/./"), directoryReply(home_ / "Movies")},
      {quoted(home_ / "Absent/../Music"), directoryReply(home_ / "Music")},
      {quoted(home_ / "file"), noFolder},
      {quoted(home_ / "Absent"), noFolder},
      {"\"Movies\"", notAbsolute},
      {"\"~/Movies\"", notAbsolute},
      {"\"" + home_.path() + "/Mo\\u0000vies\"", notAbsolute},
  };
  for (const auto& c : cases) EXPECT_EQ(validate(c.directory), c.reply) << c.directory;

  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(validate("\"\""), directoryReply(home_ / "Downloads"));
  EXPECT_EQ(validate("null"), directoryReply(home_ / "Downloads"));
  // Nothing was created along the way.
  EXPECT_EQ(testing::folderEntries(home_.path()),
            (std::vector<std::string>{"Downloads", "Movies", "Music", "file"}));
}

TEST_F(Destination, ChosenFolderLosesOneLineFeedAndItsTrailingSlash) {
  fs::create_directories(home_ / "Disk/Folder");
  osascript_.answer(home_ / "Disk/Folder/\n", "", 0);
  EXPECT_EQ(choose(), directoryReply(home_ / "Disk/Folder"));
  EXPECT_EQ(osascript_.arguments(), (std::vector<std::string>{"-e", chooserScript}));

  // Only one line feed goes: a second one stays part of the path.
  osascript_.answer(home_ / "Disk/Folder\n\n", "", 0);
  EXPECT_EQ(choose(), noFolder);
}

TEST_F(Destination, ChooserAnsweredWhenStartedWithChildSignalsIgnored) {
  osascript_.answer(home_.path() + "\n", "", 0);
  auto answer =
      askHost(home_.path(), R"({"action":"chooseDirectory"})",
              {{"TAVOLIN_TEST_PROGRAM_ROOT", programs_.path()}}, testing::hostWithFakesBinary,
              {testing::testHelperBinary, "sigchld-ignored"});
  EXPECT_EQ(answer.reply, directoryReply(home_.path()));
}

TEST_F(Destination, DismissedChooser) {
  osascript_.answer("", "0:80: execution error: User canceled. (-128)\n", 1);
  EXPECT_EQ(choose(), R"({"cancelled":true})");
}

TEST_F(Destination, ChooserFailures) {
  osascript_.answer("", "execution error: something else (-1743)\n", 1);
  EXPECT_EQ(choose(), pickerFailed);
  osascript_.answer(home_.path() + "\n", "(-128)", 0);  // a zero status is an answer
  EXPECT_EQ(choose(), directoryReply(home_.path()));
  osascript_.remove();
  EXPECT_EQ(choose(), pickerFailed);
}

TEST_F(Destination, ChosenFolderMustStillExist) {
  osascript_.answer(home_ / "Vanished\n", "", 0);
  EXPECT_EQ(choose(), noFolder);
}

TEST_F(Destination, EmptyChoiceMeansTheDefaultFolder) {
  osascript_.answer("", "", 0);
  EXPECT_EQ(choose(), noFolder);
  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(choose(), directoryReply(home_ / "Downloads"));
}

}  // namespace
}  // namespace tavolin
