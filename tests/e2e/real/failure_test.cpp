// Downloads that fail, with the real yt-dlp (both versions) and ffmpeg: the status says
// "Download failed." as always, and the job's failure log says why in yt-dlp's own words, for the
// person who asks; the host never sends it.

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/real/real_tools.h"
#include "e2e/support/nm_run.h"
#include "jobs/failure_log.h"
#include "jobs/job_files.h"
#include "support/files.h"
#include "support/host_run.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

struct Failure {
  std::string name;
  std::string path;     // below the server's base URL
  bool debianFfmpeg;    // Debian's own ffmpeg in the tool folder, without VideoToolbox
  std::string because;  // in the log's first "ERROR:" line
};

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.name;
}

const std::vector<Failure> failures = {
    {"NotFound", "missing.mp4", false, "HTTP Error 404: Not Found"},
    // Every answer cut halfway: yt-dlp retries, then gives up.
    {"ConnectionCut", "cut/clip.mp4", false, "Giving up after 10 retries"},
    // A WebM is re-encoded with h264_videotoolbox, which Debian's ffmpeg does not have.
    {"NoVideoToolboxEncoder", "clip.webm", true,
     "Error splitting the argument list: Option not found"},
};

using Case = std::tuple<Failure, std::string>;

class RealFailure : public ::testing::TestWithParam<Case>, public testing::RealTools {
 protected:
  void SetUp() override { setUpTools(std::get<1>(GetParam())); }
};

TEST_P(RealFailure, TheLogSaysWhyAndTheStatusStaysAsItWas) {
  const Failure& failure = std::get<0>(GetParam());
  if (failure.debianFfmpeg) {
    fs::remove(toolFolder() + "/ffmpeg");
    fs::create_symlink("/usr/bin/ffmpeg", toolFolder() + "/ffmpeg");
  }
  const std::string id = startDownload(serve() + failure.path);
  ASSERT_FALSE(id.empty());
  const downloadStatus final = follow(id).back().status;
  EXPECT_EQ(final.State, "error");
  EXPECT_EQ(final.Message, "Download failed.");

  auto log = readFailureLog(failureLogPath(applicationFolder(), id));
  ASSERT_TRUE(log.ok()) << log.error().message();
  const std::string reason = failureReason(log.value());
  EXPECT_TRUE(reason.starts_with("ERROR:")) << reason;
  EXPECT_NE(reason.find(failure.because), std::string::npos) << reason;
  EXPECT_EQ(log.value().back(), "The downloader exited with status 1.");

  // Nothing of it on the wire.
  const std::string reply = ask(R"({"action":"statusBatch","IDs":[")" + id + "\"]}");
  EXPECT_EQ(reply.find("ERROR"), std::string::npos) << reply;
  EXPECT_EQ(reply.find(failure.because), std::string::npos) << reply;
  EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{});

  // What the person who asks sees.
  const auto watched =
      testing::runNm(home_.path(), {"--host", "'" + testing::hostBinary + "'", "watch", id});
  EXPECT_NE(watched.out.find(id + " error 0.0 "), std::string::npos) << watched.out;
  EXPECT_NE(watched.out.find("\n  " + reason + "\n"), std::string::npos) << watched.out;
  EXPECT_TRUE(watched.out.ends_with("\n  The downloader exited with status 1.\n")) << watched.out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Media, RealFailure,
                         ::testing::Combine(::testing::ValuesIn(failures),
                                            ::testing::ValuesIn(testing::ytDlpVersions())),
                         caseName);

}  // namespace
}  // namespace tavolin
