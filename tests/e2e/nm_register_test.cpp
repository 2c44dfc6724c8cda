// tavolin-nm register on an installation made by the real installer in a throwaway home: the
// manifest it writes into the other Chromium browsers' folders of hosts is the installer's, byte
// for byte, and it writes only where a browser is present and, when browsers are named, only
// for those.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/installation.h"
#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::linesOf;
using testing::readText;
using testing::writeText;

class NmRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makePackage(package_.path(), "#!/bin/sh\necho 1.0\n");
    install();
  }

  // Installs into a fresh home as the user does, from the package.
  void install() {
    fs::remove_all(home());
    fs::create_directories(home());
    ASSERT_NO_FATAL_FAILURE(testing::installFrom(package_.path(), home()));
    installed_ = readText(manifest("Google/Chrome"));
    ASSERT_FALSE(installed_.empty());
  }

  std::string home() const { return homes_ / "home"; }
  std::string support(const std::string& folder) const {
    return home() + "/Library/Application Support/" + folder;
  }
  std::string hostsFolder(const std::string& folder) const {
    return support(folder) + "/NativeMessagingHosts";
  }
  std::string manifest(const std::string& folder) const {
    return hostsFolder(folder) + "/" + testing::manifestFileName;
  }
  // The browser's folder, as the browser makes it when it first runs.
  void present(const std::string& folder) { fs::create_directories(support(folder)); }

  testing::ProcessResult registerWith(const std::vector<std::string>& words = {}) {
    std::vector<std::string> args{"register"};
    args.insert(args.end(), words.begin(), words.end());
    return testing::runNm(home(), args);
  }

  // The folder's manifest is the installer's, with its modes, in a folder made as it makes them.
  void expectInstallersManifest(const std::string& folder) {
    EXPECT_EQ(readText(manifest(folder)), installed_) << folder;
    EXPECT_EQ(testing::permissionBits(manifest(folder)), 0600u) << folder;
    EXPECT_EQ(testing::permissionBits(hostsFolder(folder)), 0755u) << folder;
  }

  testing::ScopedUmask umask_{022};
  testing::TempDir package_, homes_;
  std::string installed_;  // Google Chrome's manifest as the installer wrote it
};

TEST_F(NmRegister, WritesTheInstallersManifestForEveryPresentBrowser) {
  present("BraveSoftware/Brave-Browser");
  present("Vivaldi");
  present("Microsoft Edge Canary");
  fs::create_directories(hostsFolder("Vivaldi"));
  writeText(manifest("Vivaldi"), "{\"path\":\"/Applications/Old/tavolin-host\"}");

  auto run = registerWith();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(linesOf(run.out),
            (std::vector<std::string>{
                "registered with Brave: " + manifest("BraveSoftware/Brave-Browser"),
                "registered with Vivaldi: " + manifest("Vivaldi"),
                "registered with Microsoft Edge Canary: " + manifest("Microsoft Edge Canary"),
            }));
  for (auto folder : {"BraveSoftware/Brave-Browser", "Vivaldi", "Microsoft Edge Canary"})
    expectInstallersManifest(folder);
  // Nothing is made for a browser that is not there, and no temporary file is left.
  EXPECT_EQ(
      testing::folderEntries(support("")),
      (std::vector<std::string>{"BraveSoftware", "Google", "Microsoft Edge",
                                "Microsoft Edge Canary", "TavolinVideoDownloader", "Vivaldi"}));
  EXPECT_EQ(testing::folderEntries(support("Google")), std::vector<std::string>{"Chrome"});
  EXPECT_EQ(testing::folderEntries(hostsFolder("Vivaldi")),
            std::vector<std::string>{testing::manifestFileName});

  // Again: the same bytes.
  run = registerWith();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  expectInstallersManifest("Vivaldi");
}

TEST_F(NmRegister, SaysSoWhenNoOtherBrowserIsPresent) {
  writeText(support("Chromium"), "a file, not the browser's folder");
  auto run = registerWith();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "no other Chromium browser is present (install.command registers the host with Google "
            "Chrome and Microsoft Edge)\n");
  EXPECT_EQ(
      testing::folderEntries(support("")),
      (std::vector<std::string>{"Chromium", "Google", "Microsoft Edge", "TavolinVideoDownloader"}));
}

TEST_F(NmRegister, WritesForTheNamedBrowsersOnly) {
  present("Chromium");
  present("Google/Chrome Dev");
  present("Microsoft Edge Beta");
  fs::remove(manifest("Microsoft Edge"));

  // A browser named twice is written once; "edge" writes the installer's own again.
  auto run = registerWith({"edge-beta", "chromium", "edge", "chromium"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(linesOf(run.out),
            (std::vector<std::string>{
                "registered with Microsoft Edge Beta: " + manifest("Microsoft Edge Beta"),
                "registered with Chromium: " + manifest("Chromium"),
                "registered with Microsoft Edge: " + manifest("Microsoft Edge"),
            }));
  for (auto folder : {"Microsoft Edge Beta", "Chromium", "Microsoft Edge"})
    expectInstallersManifest(folder);
  EXPECT_FALSE(fs::exists(hostsFolder("Google/Chrome Dev")));
}

TEST_F(NmRegister, RefusesWhatItCannotDoAndSaysWhy) {
  const std::string words =
      "chrome-beta, chrome-dev, chrome-canary, chromium, brave, vivaldi, edge-beta, edge-dev, "
      "edge-canary, chrome, edge";
  const std::string host = support("TavolinVideoDownloader/tavolin-host");
  struct Case {
    std::string label;
    std::vector<std::string> present;
    std::function<void()> plant;
    std::vector<std::string> words;
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::vector<std::string> written;  // the browsers' folders that then hold a manifest
  } cases[] = {
      {"an unknown word: nothing is written",
       {"Vivaldi"},
       [] {},
       {"vivaldi", "firefox"},
       64,
       {},
       {"tavolin-nm: unknown browser \"firefox\"; the browsers are " + words,
        "For usage, run: tavolin-nm --help"},
       {}},
      {"several unknown words, each named",
       {"Vivaldi"},
       [] {},
       {"opera", "vivaldi", "Brave"},
       64,
       {},
       {"tavolin-nm: unknown browsers \"opera\", \"Brave\"; the browsers are " + words,
        "For usage, run: tavolin-nm --help"},
       {}},
      {"a browser named but not present: the others are written",
       {"BraveSoftware/Brave-Browser"},
       [] {},
       {"vivaldi", "brave"},
       1,
       {"registered with Brave: " + manifest("BraveSoftware/Brave-Browser")},
       {"tavolin-nm: Vivaldi is not present: " + support("Vivaldi") +
        " does not exist; nothing was written for it"},
       {"BraveSoftware/Brave-Browser"}},
      {"the host not installed",
       {"BraveSoftware/Brave-Browser", "Vivaldi"},
       [&] { fs::remove(host); },
       {},
       1,
       {},
       {"tavolin-nm: the host is not installed: there is no " + host +
        "; run install.command first"},
       {}},
      {"the host is not a file",
       {"Vivaldi"},
       [&] {
         fs::remove(host);
         fs::create_directory(host);
       },
       {"vivaldi"},
       1,
       {},
       {"tavolin-nm: the host is not installed: " + host +
        " is not a regular file; run install.command first"},
       {}},
      {"a folder of hosts that cannot be made: the others are written",
       {"Chromium", "Vivaldi"},
       [&] { writeText(hostsFolder("Chromium"), ""); },
       {},
       1,
       {"registered with Vivaldi: " + manifest("Vivaldi")},
       {"tavolin-nm: Chromium: "},
       {"Vivaldi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install();
    for (const auto& folder : c.present) present(folder);
    c.plant();
    auto run = registerWith(c.words);
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_EQ(linesOf(run.out), c.out);
    const auto err = linesOf(run.err);
    ASSERT_EQ(err.size(), c.err.size()) << run.err;
    for (std::size_t i = 0; i < err.size(); ++i)
      EXPECT_TRUE(err[i].starts_with(c.err[i])) << err[i];
    for (const auto& folder : c.present) {
      const bool written = std::find(c.written.begin(), c.written.end(), folder) != c.written.end();
      if (written) {
        expectInstallersManifest(folder);
      } else {
        EXPECT_FALSE(fs::exists(manifest(folder))) << folder;
      }
    }
    // A browser that is not there is never made.
    if (std::find(c.present.begin(), c.present.end(), "Vivaldi") == c.present.end()) {
      EXPECT_FALSE(fs::exists(support("Vivaldi")));
    }
  }
}

}  // namespace
}  // namespace tavolin
