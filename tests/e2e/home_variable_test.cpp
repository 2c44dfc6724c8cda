// A HOME that is empty or not an absolute path counts as unset, in every mode of the host and in
// tavolin-nm: nothing is written, neither below the working folder nor anywhere else.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "allowed_origins.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/installation.h"
#include "support/nm_run.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;

// The values of HOME that name no home folder; nullopt leaves HOME unset.
const std::optional<std::string> homesNamingNoFolder[] = {std::nullopt, "", "home", "./home",
                                                          "~/x"};

std::string shown(const std::optional<std::string>& home) {
  return home ? "HOME=\"" + *home + "\"" : "HOME unset";
}

// The inherited environment with HOME set to home, or without HOME.
std::vector<std::string> environmentWithHome(const std::optional<std::string>& home) {
  auto environment = testing::environmentWith({{"HOME", home.value_or("")}});
  if (!home)
    std::erase_if(environment, [](const std::string& e) { return e.starts_with("HOME="); });
  return environment;
}

// Every file and folder below root, by its path from root.
std::set<std::string> everythingBelow(const std::string& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    found.insert(fs::relative(entry.path(), root).string());
  return found;
}

testing::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::string>& home, const std::string& working,
                           std::string_view input = {}) {
  testing::ProcessOptions options;
  options.arguments = args;
  options.environment = environmentWithHome(home);
  options.workingDirectory = working;
  auto result = testing::runProcess(program, options, input);
  EXPECT_TRUE(result.ok()) << result.error().message();
  return result.ok() ? result.value() : testing::ProcessResult{};
}

TEST(HomeVariable, TheHostEndsEveryModeSilentlyAndWritesNothing) {
  testing::TempDir packages;
  const std::string package = packages / "package";
  testing::makePackage(package, "#!/bin/sh\necho 1.0\n");
  const auto packaged = everythingBelow(package);
  const std::string origin(allowedOrigins[0]);
  struct Mode {
    std::vector<std::string> args;
    std::string request;
  } modes[] = {
      {{"install"}, ""},
      {{"worker", "0123456789abcdef0123456789abcdef"}, ""},
      {{origin}, "{\"action\":\"statusBatch\"}"},
      {{origin}, "{\"action\":\"download\",\"url\":\"https://example.com/v\"}"},
  };
  for (const auto& home : homesNamingNoFolder) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(shown(home) + " " + mode.args[0] + " " + mode.request);
      testing::TempDir working;
      auto r = run(package + "/tavolin-host", mode.args, home, working.path(),
                   testing::frame(mode.request));
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(fs::is_empty(working.path()));
      EXPECT_EQ(everythingBelow(package), packaged);
    }
  }
}

// The working folder holds an installation in "home", which "./home" names relatively: neither
// command may take it for the user's.
TEST(HomeVariable, TavolinNmNeitherChecksNorUninstallsBelowTheWorkingFolder) {
  testing::TempDir package, working;
  testing::makePackage(package.path(), "#!/bin/sh\necho 1.0\n");
  ASSERT_NO_FATAL_FAILURE(testing::installFrom(package.path(), working / "home"));
  const auto installed = everythingBelow(working.path());
  struct Command {
    std::vector<std::string> args;
    std::string told;
  } commands[] = {
      {{"doctor"}, "there is nothing to check"},
      {{"uninstall"}, "there is nothing to uninstall"},
      {{"uninstall", "--all"}, "there is nothing to uninstall"},
  };
  for (const auto& home : homesNamingNoFolder) {
    for (const auto& command : commands) {
      SCOPED_TRACE(shown(home) + " " + command.args.back());
      auto r = run(testing::nmBinary, command.args, home, working.path());
      EXPECT_EQ(r.exitCode, 64);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with(
          "tavolin-nm: HOME is not set or not an absolute path: " + command.told + "\n"))
          << r.err;
      EXPECT_EQ(everythingBelow(working.path()), installed);
    }
  }
}

}  // namespace
}  // namespace tavolin
