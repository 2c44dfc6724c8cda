#include "jobs/download_status.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

std::string encoded(const downloadStatus& status) {
  auto text = encodeJson(status);
  EXPECT_TRUE(text.ok()) << text.error().message();
  return text.ok() ? text.value() : "";
}

TEST(DownloadStatusTest, JsonLeavesOutEmptyMembersAndNeverCarriesDirectory) {
  struct Case {
    downloadStatus status;
    std::string json;
  } cases[] = {
      {{.State = "running"}, R"({"state":"running","filesExist":false})"},
      {{.State = "done", .Files = {"/x"}, .TotalBytes = 5, .Progress = 100},
       R"({"state":"done","files":["/x"],"filesExist":false,"totalBytes":5,"progress":100})"},
      {{.State = "running",
        .TotalBytes = 1000,
        .DownloadedBytes = 250,
        .Progress = 25.5,
        .CanCancel = true,
        .Directory = "/dest"},
       R"({"state":"running","filesExist":false,"totalBytes":1000,"downloadedBytes":250,)"
       R"("progress":25.5,"canCancel":true})"},
      {{.State = "running", .Cancelling = true},
       R"({"state":"running","filesExist":false,"cancelling":true})"},
      {{.State = "error", .Message = "It failed.", .FilesExist = true},
       R"({"state":"error","message":"It failed.","filesExist":true})"},
      {{}, R"({"state":"","filesExist":false})"},
      // Texts take the writer's escapes.
      {{.State = "cancelled",
        .Message = "Stopped <by> \"you\" & \\ \n.",
        .Files = {"/Видео/a\u2028b.mp4", "/x"},
        .TotalBytes = -1,
        .Progress = 1e-7},
       R"({"state":"cancelled","message":"Stopped \u003cby\u003e \"you\" \u0026 \\ \n.",)"
       R"("files":["/Видео/a\u2028b.mp4","/x"],"filesExist":false,"totalBytes":-1,"progress":1e-7})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.status), c.json);
}

TEST(DownloadStatusTest, AProgressThatIsNotANumberIsNotWritten) {
  testing::TempDir dir;
  const downloadStatus status{.State = "running",
                              .Progress = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FALSE(encodeJson(status).ok());
  EXPECT_TRUE(writeJSON(dir / "job.status", status));
  EXPECT_EQ(testing::folderEntries(dir.path()), std::vector<std::string>{});
}

TEST(DownloadStatusTest, DecodesWhatItEncodes) {
  const downloadStatus original{.State = "done",
                                .Message = "m",
                                .Files = {"/a", "/b"},
                                .FilesExist = true,
                                .TotalBytes = 1LL << 40,
                                .DownloadedBytes = 7,
                                .Progress = 99.25,
                                .CanCancel = true,
                                .Cancelling = true};
  downloadStatus decoded;
  ASSERT_FALSE(decodeJson(encoded(original), decoded));
  EXPECT_EQ(encoded(decoded), encoded(original));
  EXPECT_EQ(decoded.Files, original.Files);
}

TEST(DownloadStatusTest, DecodingIgnoresDirectoryAndEmptiesANullList) {
  downloadStatus status{.Files = {"/old"}, .Directory = "/kept"};
  ASSERT_FALSE(decodeJson(R"({"State":"done","directory":"/other","files":null})", status));
  EXPECT_EQ(status.State, "done");
  EXPECT_TRUE(status.Files.empty());
  EXPECT_EQ(status.Directory, "/kept");
}

}  // namespace
}  // namespace tavolin
