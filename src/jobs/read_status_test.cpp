#include "jobs/read_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "jobs/job_files.h"
#include "platform/file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using namespace std::chrono_literals;
using testing::writeText;

constexpr char notFound[] =
    R"({"state":"error","message":"Download task was not found.","filesExist":false})";
constexpr char stopped[] =
    R"({"state":"error","message":"The download worker stopped responding.","filesExist":false})";

class ReadStatusTest : public ::testing::Test {
 protected:
  const std::string id = "0123456789abcdef0123456789abcdef";
  testing::TempDir app;

  std::string statusFile() const { return statusFilePath(app.path(), id); }
  std::string destinationFile() const { return destinationFilePath(app.path(), id); }
  std::string cancelMarker() const { return cancelMarkerPath(app.path(), id); }

  void store(std::string_view json) { writeText(statusFile(), json); }

  // Sets the status file's modification time and returns it as the file system keeps it.
  FileTime setStatusModified(FileTime when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds).count())}};
    EXPECT_EQ(::utimensat(AT_FDCWD, statusFile().c_str(), times, 0), 0);
    auto status = fileStatus(statusFile());
    EXPECT_TRUE(status.ok());
    return status.ok() ? modificationTime(status.value()) : when;
  }

  static std::string json(const downloadStatus& status) {
    auto text = encodeJson(status);
    return text.ok() ? text.value() : text.error().message();
  }
};

TEST_F(ReadStatusTest, AStatusFileThatCannotBeReadOrDecodedIsNotFound) {
  writeText(destinationFile(), "/dest");
  auto expectNotFound = [&](const std::string& what) {
    const auto status = readStatus(app.path(), id);
    EXPECT_EQ(json(status), notFound) << what;
    EXPECT_EQ(status.Directory, "") << what;
  };
  expectNotFound("missing");
  ASSERT_EQ(::mkdir(statusFile().c_str(), 0700), 0);
  expectNotFound("folder");
  ASSERT_EQ(::rmdir(statusFile().c_str()), 0);
  // Opening a FIFO for reading would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo(statusFile().c_str(), 0600), 0);
  expectNotFound("FIFO");
  ASSERT_EQ(::unlink(statusFile().c_str()), 0);

  const char* undecodable[] = {
      "",
      " \n",
      R"({"state":"done")",
      R"({"state":1})",
      R"({"files":"/x"})",
      R"({"files":[1]})",
      R"({"filesExist":"yes"})",
      R"({"totalBytes":"5"})",
      R"({"progress":true})",
      R"([{"state":"done"}])",
      R"("running")",
      R"({"state":"running"} x)",
      R"({"state":"running"}{})",
  };
  for (const char* text : undecodable) {
    store(text);
    expectNotFound(text);
  }
}

TEST_F(ReadStatusTest, DecodingIgnoresCaseUnknownMembersAndAStoredDirectory) {
  store(R"({"State":"error","MESSAGE":"It failed.","extra":[1,{"a":null}],"directory":"/x"})"
        "\n");
  writeText(destinationFile(), "/dest");
  const auto status = readStatus(app.path(), id);
  EXPECT_EQ(json(status), R"({"state":"error","message":"It failed.","filesExist":false})");
  EXPECT_EQ(status.Directory, "/dest");
}

TEST_F(ReadStatusTest, ARunningStatusUntouchedForMoreThan600SecondsIsAStoppedWorker) {
  struct Case {
    std::string stored;
    std::chrono::nanoseconds age;  // now minus the modification time
    std::string expected;
  } cases[] = {
      {R"({"state":"running","progress":50})", 0s,
       R"({"state":"running","filesExist":false,"progress":50,"canCancel":true})"},
      {R"({"state":"running","progress":50})", 600s,
       R"({"state":"running","filesExist":false,"progress":50,"canCancel":true})"},
      {R"({"state":"running","progress":50})", 600s + 1ns, stopped},
      {R"({"state":"running","progress":50})", 601s, stopped},
      {R"({"state":"running","progress":50})", -3600s,  // modified in the future
       R"({"state":"running","filesExist":false,"progress":50,"canCancel":true})"},
      {R"({"state":"cancelled","message":"Stopped."})", 86400s,
       R"({"state":"cancelled","message":"Stopped.","filesExist":false})"},
  };
  writeText(destinationFile(), "/dest");
  const FileTime reference(1'700'000'000s + 123'456'789ns);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " age " + std::to_string(c.age.count()) + "ns");
    store(c.stored);
    const FileTime modified = setStatusModified(reference);
    const auto status = readStatus(app.path(), id, modified + c.age);
    EXPECT_EQ(json(status), c.expected);
    EXPECT_EQ(status.Directory, c.expected == stopped ? "" : "/dest");
  }
}

TEST_F(ReadStatusTest, TheCancelMarkerCountsWhenItsPathLeadsAnywhere) {
  struct Case {
    std::string name;
    std::function<void(const std::string& marker)> make;
    bool cancelling;
  } cases[] = {
      {"no marker", [](const std::string&) {}, false},
      {"empty file", [](const std::string& m) { writeText(m, ""); }, true},
      {"folder", [](const std::string& m) { ASSERT_EQ(::mkdir(m.c_str(), 0700), 0); }, true},
      {"link to a file",
       [this](const std::string& m) {
         writeText(app / "elsewhere", "");
         ASSERT_EQ(::symlink((app / "elsewhere").c_str(), m.c_str()), 0);
       },
       true},
      {"dangling link", [](const std::string& m) { ASSERT_EQ(::symlink("missing", m.c_str()), 0); },
       false},
  };
  store(R"({"state":"running"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(cancelMarker());
    std::filesystem::remove_all(app / "elsewhere");
    c.make(cancelMarker());
    const auto status = readStatus(app.path(), id);
    EXPECT_EQ(status.Cancelling, c.cancelling);
    EXPECT_EQ(status.CanCancel, !c.cancelling);
    EXPECT_EQ(json(status), c.cancelling
                                ? R"({"state":"running","filesExist":false,"cancelling":true})"
                                : R"({"state":"running","filesExist":false,"canCancel":true})");
  }
}

TEST_F(ReadStatusTest, OtherStatesKeepTheStoredCancelFlagsDespiteAMarker) {
  writeText(cancelMarker(), "");
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {R"({"state":"cancelled","message":"Stopped."})",
       R"({"state":"cancelled","message":"Stopped.","filesExist":false})"},
      {R"({"state":"error","message":"x","canCancel":true})",
       R"({"state":"error","message":"x","filesExist":false,"canCancel":true})"},
      {R"({"state":"Running"})", R"({"state":"Running","filesExist":false})"},
  };
  for (const auto& c : cases) {
    store(c.stored);
    EXPECT_EQ(json(readStatus(app.path(), id)), c.expected) << c.stored;
  }
}

TEST_F(ReadStatusTest, ADoneFileExistsWhenItLeadsToANonEmptyRegularFile) {
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> make;
    bool exists;
  } cases[] = {
      {"regular file", [](const std::string& f) { writeText(f, "video"); }, true},
      {"deleted", [](const std::string&) {}, false},
      {"emptied", [](const std::string& f) { writeText(f, ""); }, false},
      {"folder", [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0700), 0); }, false},
      {"link to a non-empty file",
       [this](const std::string& f) {
         writeText(app / "target", "video");
         ASSERT_EQ(::symlink((app / "target").c_str(), f.c_str()), 0);
       },
       true},
      {"link to an empty file",
       [this](const std::string& f) {
         writeText(app / "target", "");
         ASSERT_EQ(::symlink((app / "target").c_str(), f.c_str()), 0);
       },
       false},
      {"dangling link", [](const std::string& f) { ASSERT_EQ(::symlink("missing", f.c_str()), 0); },
       false},
  };
  const std::string placed = app / "video.mp4";
  // The stored flag, true here, never decides.
  store(R"({"state":"done","files":[")" + placed + R"(","/other"],"filesExist":true})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(placed);
    std::filesystem::remove_all(app / "target");
    c.make(placed);
    const auto status = readStatus(app.path(), id);
    EXPECT_EQ(status.State, "done");
    EXPECT_EQ(status.FilesExist, c.exists);
    EXPECT_FALSE(status.CanCancel || status.Cancelling);
  }
}

TEST_F(ReadStatusTest, OnlyADoneStatusWithFilesHasItsFileLookedUp) {
  writeText(app / "video.mp4", "video");
  const std::string files = R"("files":[")" + app / "video.mp4" + R"("])";
  struct Case {
    std::string stored;
    bool exists;
  } cases[] = {
      {R"({"state":"done","filesExist":true})", true},
      {R"({"state":"done","files":[],"filesExist":true})", true},
      {R"({"state":"Done",)" + files + "}", false},
      {R"({"state":"error",)" + files + "}", false},
  };
  for (const auto& c : cases) {
    store(c.stored);
    EXPECT_EQ(readStatus(app.path(), id).FilesExist, c.exists) << c.stored;
  }
}

TEST_F(ReadStatusTest, DirectoryIsTheDestinationFileByteForByte) {
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> make;
    std::string directory;
  } cases[] = {
      {"trailing newline", [](const std::string& f) { writeText(f, "/dest/folder\n"); },
       "/dest/folder\n"},
      {"not UTF-8", [](const std::string& f) { writeText(f, "/d\xff\"x"); }, "/d\xff\"x"},
      {"missing", [](const std::string&) {}, ""},
      {"folder", [](const std::string& f) { ASSERT_EQ(::mkdir(f.c_str(), 0700), 0); }, ""},
      {"FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, ""},
  };
  for (const char* stored : {R"({"state":"running"})", R"({"state":"done","files":["/x"]})"}) {
    store(stored);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(stored) + " " + c.name);
      std::filesystem::remove_all(destinationFile());
      c.make(destinationFile());
      EXPECT_EQ(readStatus(app.path(), id).Directory, c.directory);
      EXPECT_EQ(readStatus(app.path(), id, DestinationFile::skip).Directory, "");
    }
  }
}

}  // namespace
}  // namespace tavolin
