#include "base/folders.h"

#include <gtest/gtest.h>

namespace tavolin {
namespace {

TEST(HomeFolder, OnlyAnAbsoluteHomeNamesOne) {
  struct Case {
    const char* home;
    std::string folder;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"home", ""},
      {"./home", ""},
      {"~/x", ""},
      {" /Users/me", ""},
      {"/", "/"},
      {"/Users/me", "/Users/me"},
      {"/Users/my home/", "/Users/my home/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(homeFolderOf(c.home), c.folder) << (c.home != nullptr ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace tavolin
