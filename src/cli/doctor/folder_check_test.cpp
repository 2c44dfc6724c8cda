#include "cli/doctor/folder_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FolderCheck, AHealthyFolderPasses) {
  testing::TempDir home;
  const std::string app = home / "app";
  fs::create_directory(app);
  ::chmod(app.c_str(), 0700);
  const Check check = checkApplicationFolder(app);
  EXPECT_TRUE(check.ok) << findingsText(check);
  EXPECT_EQ(findingsText(check), "yours, mode 0700, writable\n" + app);
}

TEST(FolderCheck, FaultsAreNamedByModeAndOwnerSoThatRootSeesThemToo) {
  struct Case {
    std::string label;
    mode_t mode;  // 0: no folder; 1: a file in its place
    std::vector<std::string> details;
    std::string mend;
  } cases[] = {
      {"missing", 0, {"does not exist", "Native host not found"}, "install.command"},
      {"a file", 1, {"is not a folder", "Native host not found"}, "move it away"},
      {"open to others", 0755, {"its mode is 0755, not 0700"}, "chmod 700 '"},
      {"not writable",
       0500,
       {"its mode is 0500, not 0700", "you cannot write to it"},
       "chmod 700 '"},
  };
  for (const auto& c : cases) {
    testing::TempDir home;
    const std::string app = home / "app";
    if (c.mode == 1) testing::writeText(app, "");
    if (c.mode > 1) {
      fs::create_directory(app);
      ::chmod(app.c_str(), c.mode);
    }
    const Check check = checkApplicationFolder(app);
    EXPECT_FALSE(check.ok) << c.label;
    for (const auto& detail : c.details)
      EXPECT_TRUE(has(findingsText(check), detail)) << findingsText(check);
    EXPECT_TRUE(has(check.mend, c.mend)) << c.label << ": " << check.mend;
    ::chmod(app.c_str(), 0700);
  }
}

TEST(FolderCheck, AFolderOfAnotherUserIsNamed) {
  testing::TempDir home;
  const std::string app = home / "app";
  fs::create_directory(app);
  ::chmod(app.c_str(), 0700);
  // Only root can give a folder away; for anyone else the folder stays theirs.
  if (::chown(app.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) return;
  const Check check = checkApplicationFolder(app);
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(has(findingsText(check), "it belongs to user " + std::to_string(::geteuid() + 1)))
      << findingsText(check);
  EXPECT_TRUE(has(findingsText(check), "you cannot write to it")) << findingsText(check);
  EXPECT_TRUE(has(check.mend, "sudo chown -R")) << check.mend;
}

}  // namespace
}  // namespace tavolin::cli
