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
      {"missing",
       0,
       {"does not exist", "\"Specified native messaging host not found.\""},
       "install.command"},
      {"a file",
       1,
       {"is not a folder", "\"Specified native messaging host not found.\""},
       "move it away"},
      {"open to others", 0755, {"its mode is 0755, not 0700"}, "chmod 700 '"},
      {"not writable",
       0500,
       {"its mode is 0500, not 0700", "you cannot write to it"},
       "chmod 700 '"},
      {"not readable", 0300, {"its mode is 0300, not 0700", "you cannot open it"}, "chmod 700 '"},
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

// Run as root here, the test gives the folder away and looks at what that keeps from us; a folder
// we cannot search (where stat fails with EACCES) is the end-to-end tests' (nm_doctor_test.cpp).
TEST(FolderCheck, WhatAnotherUsersFolderKeepsFromUsIsWhatItsChownMends) {
  testing::TempDir home;
  const std::string app = home / "app";
  const std::string program = app + "/tavolin-host";
  fs::create_directory(app);
  ::chmod(app.c_str(), 0700);
  testing::writeText(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0700);
  EXPECT_FALSE(folderKeepsFromRunning(app, program));
  const uid_t other = ::geteuid() + 1;
  if (::chown(program.c_str(), other, static_cast<gid_t>(-1)) != 0) return;  // not root
  // Another user's program in our folder: the folder is not why.
  EXPECT_FALSE(folderKeepsFromRunning(app, program));
  ASSERT_EQ(::chown(app.c_str(), other, static_cast<gid_t>(-1)), 0);
  EXPECT_TRUE(folderKeepsFromRunning(app, program));
  // Not even its owner may run it: owning it would not let us either.
  ::chmod(program.c_str(), 0600);
  EXPECT_FALSE(folderKeepsFromRunning(app, program));
  // Missing, not kept from us.
  EXPECT_FALSE(folderKeepsFromRunning(app, app + "/gone"));
  EXPECT_FALSE(folderKeepsFromRunning(home / "none", program));
}

}  // namespace
}  // namespace tavolin::cli
