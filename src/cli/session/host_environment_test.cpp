#include "cli/session/host_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/environment.h"

namespace tavolin::cli {
namespace {

using Entries = std::vector<std::string>;

Entries of(std::vector<const char*> entries) {
  entries.push_back(nullptr);
  return hostEnvironment(entries.data());
}

TEST(HostEnvironment, LaunchdsPathInPlaceOfTheTerminalsAndEverythingElseKept) {
  const std::string launchd = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
  struct Case {
    const char* label;
    std::vector<const char*> current;
    Entries expected;
  } cases[] = {
      {"replaced in its place",
       {"HOME=/Users/me", "PATH=/opt/homebrew/bin:/usr/bin", "LANG=de_DE.UTF-8"},
       {"HOME=/Users/me", launchd, "LANG=de_DE.UTF-8"}},
      {"added when missing",
       {"HOME=/Users/me", "TERM=xterm"},
       {"HOME=/Users/me", "TERM=xterm", launchd}},
      {"an empty PATH replaced", {"PATH="}, {launchd}},
      {"a second PATH dropped", {"PATH=/a", "X=1", "PATH=/b"}, {launchd, "X=1"}},
      {"names that only begin like PATH kept",
       {"PATHS=/a", "MANPATH=/b", "path=/c", "PATH_INFO=x"},
       {"PATHS=/a", "MANPATH=/b", "path=/c", "PATH_INFO=x", launchd}},
      {"odd entries kept as they are",
       {"NOEQUALS", "=empty-name", "A=b=c"},
       {"NOEQUALS", "=empty-name", "A=b=c", launchd}},
      {"nothing at all", {}, {launchd}},
  };
  for (const auto& c : cases) EXPECT_EQ(of(c.current), c.expected) << c.label;
  EXPECT_EQ(hostEnvironment(nullptr), Entries{launchd});
}

TEST(HostEnvironment, OfThisProcess) {
  testing::ScopedEnvironment path("PATH", "/terminal/bin");
  testing::ScopedEnvironment mark("TAVOLIN_HOST_ENVIRONMENT_MARK", "kept");
  const Entries environment = hostEnvironment();
  const auto count = [&](const std::string& entry) {
    return std::count(environment.begin(), environment.end(), entry);
  };
  EXPECT_EQ(count("PATH=/usr/bin:/bin:/usr/sbin:/sbin"), 1);
  EXPECT_EQ(count("PATH=/terminal/bin"), 0);
  EXPECT_EQ(count("TAVOLIN_HOST_ENVIRONMENT_MARK=kept"), 1);
}

}  // namespace
}  // namespace tavolin::cli
