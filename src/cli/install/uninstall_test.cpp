#include "cli/install/uninstall.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolin::cli {
namespace {

// uninstall --all removes what these name from the application folder, and keeps everything else.
TEST(IsJobFileName, TakesOnlyTheNamesJobsWrite) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  for (const std::string& name :
       {id + ".status", id + ".directory", id + ".cancel", id + ".lock", id + ".intent",
        id + ".log", std::string("cookies-Ab12Cd"), std::string(".tavolin-Ab12Cd")}) {
    EXPECT_TRUE(isJobFileName(name)) << name;
  }
  for (const std::string& name :
       {std::string("tavolin-host"), std::string("tavolin-nm"), std::string("bin"),
        std::string("notes.txt"), id + ".mp4", id, id + ".status.bak", id + ".log.1",
        id + "0.status", std::string("0123456789ABCDEF0123456789ABCDEF.status"),
        id.substr(1) + ".status", std::string(".status"), std::string("cookies"),
        std::string(".tavolin"), std::string("tavolin-Ab12Cd")}) {
    EXPECT_FALSE(isJobFileName(name)) << name;
  }
}

}  // namespace
}  // namespace tavolin::cli
