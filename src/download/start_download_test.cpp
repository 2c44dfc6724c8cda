/*
 * Runs startDownload against temporary folders with a recording function in place of the real
 * worker start. The recorder copies the job files and the serialized request into shared state at
 * the moment of the call, which lets a test tell what existed before the start from what remains
 * after the reply. One test lets the start succeed and the other makes it fail; the ID formatting
 * is tested on its own.
 */
#include "download/start_download.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "base/patterns.h"
#include "download/worker_handoff.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;

// The bytes include 0x00, 0x01 and 0x0f, where a missing leading zero would shorten the ID, and
// 0xf0 next to 0x0f, where swapped halves would show.
TEST(JobIDTest, TwoLowerCaseDigitsPerByteHighHalfFirst) {
  const std::array<unsigned char, 16> bytes = {0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xab, 0xcd,
                                               0xef, 0xf0, 0xfe, 0xff, 0x12, 0x34, 0x56, 0x09};
  EXPECT_EQ(jobIDOf(bytes), "00010f107f80abcdeff0feff12345609");
  EXPECT_TRUE(matchesJobID(jobIDOf(bytes)));
  EXPECT_EQ(jobIDOf({}), std::string(32, '0'));
}

// What the worker start was given, and the job files as they were at that moment.
struct SeenAtStart {
  std::string jobID;
  std::string request;  // as the worker would read it
  std::string statusFile, destinationFile;
};
// Globals, because WorkerStart is a plain function pointer: the lambdas passed for it cannot
// capture, so the recorder has no other way to reach the fixture's folder or hand back what it
// saw.
std::optional<SeenAtStart> seen;
std::string applicationFolder;

// Reads the files during the call, since after a failed start they are gone by the time
// startDownload returns.
Error recordStart(const std::string& jobID, const message& request, bool succeed) {
  auto text = workerRequestText(request);
  EXPECT_TRUE(text.ok());
  seen = SeenAtStart{jobID, text.value(), readText(applicationFolder + "/" + jobID + ".status"),
                     readText(applicationFolder + "/" + jobID + ".directory")};
  return succeed ? Error::none() : Error("spawn: No such file or directory");
}

class StartDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applicationFolder = app_;
    // Clears the record of an earlier test, so a set value proves that this test's start was
    // called.
    seen.reset();
    fs::create_directories(app_ + "/bin");
    fs::create_directories(movies_);
    // Scripts that would only exit with 1: these tests need the tools to be found, not to download
    // anything.
    for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"}) {
      testing::writeText(app_ + "/bin/" + tool, "#!/bin/sh\nexit 1\n");
      ::chmod((app_ + "/bin/" + tool).c_str(), 0755);
    }
    request_.Action = "downloadAuthorItem";
    request_.AuthorFolder = std::vector<std::string>{"Creator", "Series"};
    request_.AuthorID = "c-1";
    // The extra slashes must be gone from the destination the worker gets, which the first test
    // compares exactly.
    request_.Directory = movies_ + "//";
    request_.URL = "https://videos.example.com/watch/42";
    request_.Title = "A clip";
    // A name that must not reach the worker, because the job number replaces it.
    request_.Filename = "from the browser";
    request_.EdgeSiteCookies = std::vector<siteCookie>{{"videos.example.com", "/", "sid", "v"}};
  }

  // The application folder's entries other than the tool folder.
  std::vector<std::string> jobFiles() const {
    auto entries = testing::folderEntries(app_);
    std::erase(entries, "bin");
    return entries;
  }

  // Members are initialized in order of declaration, so the temporary folders must come before the
  // environment setting and the paths built from them.
  testing::TempDir home_, root_;
  // Fixed programs and folders are looked for in an empty folder, never on this machine.
  testing::ScopedEnvironment programRoot_{"TAVOLIN_TEST_PROGRAM_ROOT", root_.path()};
  const std::string app_ = applicationFolderOf(home_.path());
  const std::string movies_ = home_ / "Movies";
  message request_;
};

TEST_F(StartDownloadTest, TheWorkerGetsTheAmendedRequestOnceTheJobFilesExist) {
  auto reply = startDownload(
      home_.path(), app_, request_,
      [](const std::string& id, const message& r) { return recordStart(id, r, true); });
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  ASSERT_TRUE(seen);
  ASSERT_EQ(reply.value().size(), 2u);
  const auto* id = std::get_if<std::string>(&reply.value()["id"].value());
  const auto* number = std::get_if<std::string>(&reply.value()["number"].value());
  ASSERT_TRUE(id && number);
  EXPECT_EQ(*id, seen->jobID);
  EXPECT_TRUE(matchesJobID(*id));

  const std::string destination = movies_ + "/Creator/Series";
  EXPECT_EQ(seen->statusFile, R"({"state":"running","filesExist":false})");
  EXPECT_EQ(seen->destinationFile, destination);
  // Built from the original request with just two fields replaced, so the comparison also fails if
  // any other serialized field, such as the title or the cookies, is lost or changed.
  message expected = request_;
  expected.Directory = destination;
  expected.Filename = *number;
  EXPECT_EQ(seen->request, workerRequestText(expected).value());

  EXPECT_EQ(jobFiles(), (std::vector<std::string>{*id + ".directory", *id + ".status"}));
  EXPECT_EQ(testing::permissionBits(app_ + "/" + *id + ".directory"), 0600u);
  EXPECT_EQ(testing::permissionBits(app_ + "/" + *id + ".status"), 0600u);
}

TEST_F(StartDownloadTest, AWorkerThatCannotStartTakesItsJobFilesAlong) {
  auto reply = startDownload(
      home_.path(), app_, request_,
      [](const std::string& id, const message& r) { return recordStart(id, r, false); });
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "Could not start the macOS download worker.");
  ASSERT_TRUE(seen);
  // Shows that the files had been written before the start failed, so the empty listing below
  // means removal and not that they were never made.
  EXPECT_EQ(seen->statusFile, R"({"state":"running","filesExist":false})");
  EXPECT_EQ(jobFiles(), std::vector<std::string>{});
  // The creator folders are the user's now and stay.
  EXPECT_TRUE(fs::is_directory(movies_ + "/Creator/Series"));
}

}  // namespace
}  // namespace tavolin
