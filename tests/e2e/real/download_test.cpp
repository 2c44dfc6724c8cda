// "download" through the real executable with the real tools in the tool folder, both yt-dlp
// versions: a placed file, and a cancel that leaves nothing.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/real/real_tools.h"
#include "support/files.h"
#include "support/host_run.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

class RealDownload : public ::testing::TestWithParam<std::string>, public testing::RealTools {
 protected:
  void SetUp() override { setUpTools(GetParam()); }
};

TEST_P(RealDownload, AVideoIsPlacedUnderItsTitleAndNumber) {
  if (!fs::exists("/usr/bin/setsid")) GTEST_SKIP() << "/usr/bin/setsid is not installed";
  const std::string url = serve() + "clip.mp4";
  // Started in a process group of its own, as a browser starts a host, and that whole group is
  // killed right after the reply, as the browser does: the worker lives on.
  const std::string pidFile = home_ / "host.pid";
  const auto answer = testing::askHost(
      home_.path(),
      R"({"action":"download","URL":")" + url + R"(","Directory":")" + downloads() +
          R"(","Title":"A real: clip","Kind":""})",
      {}, testing::hostBinary,
      {"/bin/sh", "-c", "echo $$ > '" + pidFile + "'; exec /usr/bin/setsid \"$0\" \"$@\""});
  const std::string id = testing::textMember(answer.reply, "id");
  const std::string number = testing::textMember(answer.reply, "number");
  ASSERT_EQ(id.size(), 32u) << answer.reply;
  ::kill(-std::atoi(testing::readText(pidFile).c_str()), SIGKILL);

  const std::string placed = downloads() + "/A real_ clip_" + number + ".mp4";
  const auto seen = follow(id);
  const downloadStatus& final = seen.back().status;
  EXPECT_EQ(final.State, "done") << final.Message;
  EXPECT_EQ(final.Files, std::vector<std::string>{placed});
  EXPECT_TRUE(final.FilesExist);
  EXPECT_EQ(testing::readText(placed), testing::readText(media() + "/clip.mp4"));  // byte for byte
  EXPECT_EQ(testing::folderEntries(downloads()),
            std::vector<std::string>{fs::path(placed).filename().string()});
  for (const auto& name : testing::folderEntries(app_))
    EXPECT_FALSE(name.starts_with("cookies-") || name.ends_with(".cancel")) << name;
}

TEST_P(RealDownload, ACancelledDownloadLeavesNothing) {
  const std::string url = serve(40000) + "slow.mp4";  // seconds at this rate
  const std::string id = startDownload(url, "slow");
  ASSERT_FALSE(id.empty());

  // Cancel once the download is under way.
  waitFor(id, [](const downloadStatus& s) { return s.DownloadedBytes > 0; });
  EXPECT_EQ(ask(R"({"action":"cancel","ID":")" + id + "\"}"), R"({"ok":true})");

  const downloadStatus final = follow(id).back().status;
  EXPECT_EQ(final.State, "cancelled");
  EXPECT_EQ(final.Message, "Download canceled.");
  EXPECT_EQ(testing::folderEntries(downloads()), std::vector<std::string>{});
  EXPECT_FALSE(testing::processMentioning(url));
  EXPECT_FALSE(testing::processInside(downloads()));
  EXPECT_FALSE(fs::exists(app_ + "/" + id + ".cancel"));
}

INSTANTIATE_TEST_SUITE_P(YtDlp, RealDownload, ::testing::ValuesIn(testing::ytDlpVersions()),
                         testing::versionName);

}  // namespace
}  // namespace tavolin
