// tavolin-nm starts the host as the browser does on macOS: in the host's own folder, with
// launchd's PATH and the rest of its own environment. A stand-in host records where it runs and
// what it was given; tavolin-nm runs from another folder with a PATH of the terminal's own.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

// A host that writes its working folder, PATH and one more variable to record, takes the request
// frame ("{}", 6 bytes) and answers "{}".
void plantHost(const std::string& path, const std::string& record) {
  fs::create_directories(fs::path(path).parent_path());
  writeText(path,
            "#!/bin/sh\n"
            "{ pwd -P; printf '%s\\n' \"$PATH\" \"$TAVOLIN_E2E_MARK\"; } > '" +
                record +
                "'\n"
                "/usr/bin/head -c 6 > /dev/null\n"
                "printf '\\002\\000\\000\\000{}'\n");
  ::chmod(path.c_str(), 0755);
}

class NmHostStart : public ::testing::Test {
 protected:
  // tavolin-nm send "{}" run from folder, with the terminal's PATH and a variable of its own.
  testing::ProcessResult send(const std::vector<std::string>& host, const std::string& folder) {
    testing::ProcessOptions options;
    options.arguments = host;
    options.arguments.insert(options.arguments.end(), {"send", "{}"});
    options.environment = testing::environmentWith(
        {{"HOME", home_.path()}, {"PATH", terminalPath_}, {"TAVOLIN_E2E_MARK", "kept as it was"}});
    options.workingDirectory = folder;
    auto run = testing::runProcess(testing::nmBinary, options);
    EXPECT_TRUE(run.ok()) << run.error().message();
    return run.ok() ? run.value() : testing::ProcessResult{};
  }

  testing::TempDir home_, hosts_, terminal_, records_;
  const std::string record_ = records_ / "record";
  // A folder of the terminal's own first, then where a shell is found.
  const std::string terminalPath_ = terminal_.path() + ":/bin:/usr/bin";
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
};

TEST_F(NmHostStart, TheHostRunsInItsFolderWithLaunchdsPathAndTheRestOfTheEnvironment) {
  plantHost(hosts_ / "named/fake-host", record_);
  plantHost(app_ + "/tavolin-host", record_);
  // Only the wrapper's script is given relative, to the folder tavolin-nm runs in.
  plantHost(hosts_ / "relative/fake-host", record_);
  ::chmod((hosts_ / "relative/fake-host").c_str(), 0644);
  struct Case {
    const char* label;
    std::vector<std::string> host;  // --host and its value, or nothing for the installed host
    std::string runFrom;
    std::string folder;  // where the host must run
  } cases[] = {
      {"named with --host",
       {"--host", hosts_ / "named/fake-host"},
       terminal_.path(),
       hosts_ / "named"},
      {"the installed host", {}, terminal_.path(), app_},
      {"a relative script behind a wrapper from the PATH",
       {"--host", "sh ./relative/fake-host"},
       hosts_.path(),
       hosts_ / "relative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(record_);
    auto run = send(c.host, c.runFrom);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "{}\n");
    EXPECT_EQ(readText(record_), c.folder + "\n/usr/bin:/bin:/usr/sbin:/sbin\nkept as it was\n");
  }
}

}  // namespace
}  // namespace tavolin
