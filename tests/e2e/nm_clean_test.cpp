// tavolin-nm clean beside the job files of a failed download: its failure log is a job file like
// its status, kept, and never read as a folder to clean, whatever it holds.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

const std::string failedID = "0123456789abcdef0123456789abcdef";

TEST(NmClean, AFailedJobsLogStaysAndNamesNoFolder) {
  testing::TempDir home;
  const std::string app = applicationFolderOf(home.path());
  const std::string downloads = home / "Downloads";
  const std::string elsewhere = home / "Elsewhere";
  fs::create_directories(app);
  // The job's own work folder, left when its worker died, and one that only its log names.
  const std::string workFolder = downloads + "/.tavolin-" + failedID + "-Ab12Cd";
  const std::string namedByTheLog = elsewhere + "/.tavolin-" + failedID + "-Zz9Yy8";
  fs::create_directories(workFolder);
  fs::create_directories(namedByTheLog);
  writeText(app + "/" + failedID + ".status", R"({"state":"error","message":"Download failed."})");
  writeText(app + "/" + failedID + ".directory", downloads);
  writeText(app + "/" + failedID + ".lock", "");
  // A log whose whole text is a folder's path, as a destination file's is.
  const std::string log = app + "/" + failedID + ".log";
  writeText(log, elsewhere);

  auto run = testing::runNm(home.path(), {"clean"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tavolin-nm clean: " + app + "\nremoved work folder " + workFolder +
                         " (0 B)\nremoved 1 leftover, 0 B\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_directory(namedByTheLog));
  EXPECT_EQ(readText(log), elsewhere);
  EXPECT_EQ(testing::folderEntries(app),
            (std::vector<std::string>{failedID + ".directory", failedID + ".lock",
                                      failedID + ".log", failedID + ".status"}));
}

}  // namespace
}  // namespace tavolin
