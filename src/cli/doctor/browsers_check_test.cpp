#include "cli/doctor/browsers_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/host_manifest.h"
#include "jobs/write_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;

class OtherBrowsersCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fs::path(host()).parent_path());
    testing::writeText(host(), "#!/bin/sh\n");
    ::chmod(host().c_str(), 0700);
  }

  std::string host() const {
    return home_ / "Library/Application Support/TavolinVideoDownloader/tavolin-host";
  }
  std::string support(const std::string& folder) const {
    return home_ / ("Library/Application Support/" + folder);
  }
  std::string manifest(const std::string& folder) const {
    return support(folder) + "/NativeMessagingHosts/com.tavolin.video_downloader_macos.json";
  }

  // The browser's folder, as the browser makes it when it first runs.
  void present(const std::string& folder) { fs::create_directories(support(folder)); }
  // The browser's manifest naming hostPath, as tavolin-nm register writes it.
  void registered(const std::string& folder, const std::string& hostPath) {
    present(folder);
    fs::create_directories(fs::path(manifest(folder)).parent_path());
    ASSERT_FALSE(writeJSON(manifest(folder), hostManifest(hostPath)));
  }

  // tavolin-nm as the user runs it where the search path does not find it.
  static constexpr std::string_view nm =
      "\"/Users/me/Library/Application Support/TavolinVideoDownloader/tavolin-nm\"";
  Check check() const { return checkOtherBrowsers(home_.path(), host(), nm); }
  // The mend: the command that registers the host with the browsers of words, to type.
  static std::string registering(const std::string& words) {
    return "run this in Terminal:\n\t" + std::string(nm) + " register " + words + "\n";
  }

  testing::TempDir home_;
};

TEST_F(OtherBrowsersCheck, ReportsEachPresentBrowserAndMendsTheUnregisteredOnes) {
  struct Case {
    std::string label;
    std::function<void()> plant;
    bool ok;
    std::string summary;
    std::vector<std::string> details;  // the start of each line
    std::string mend;
  } cases[] = {
      {"nothing present", [] {}, true, "none present", {}, ""},
      {"Google Chrome and Microsoft Edge are not among them",
       [&] {
         registered("Google/Chrome", host());
         registered("Microsoft Edge", host());
       },
       true,
       "none present",
       {},
       ""},
      {"a file where a browser's folder would be",
       [&] {
         fs::create_directories(support(""));
         testing::writeText(support("Vivaldi"), "");
       },
       true,
       "none present",
       {},
       ""},
      {"a present browser without a manifest",
       [&] { present("BraveSoftware/Brave-Browser"); },
       false,
       "1 present, 1 without the host",
       {"Brave: not registered, there is no " + manifest("BraveSoftware/Brave-Browser")},
       registering("brave")},
      {"a registered browser",
       [&] { registered("Chromium", host()); },
       true,
       "1 present, all with the host",
       {"Chromium: registered, " + manifest("Chromium")},
       ""},
      {"a link to a registered browser's folder",
       [&] {
         registered("Elsewhere/Vivaldi", host());
         fs::create_directory_symlink(support("Elsewhere/Vivaldi"), support("Vivaldi"));
       },
       true,
       "1 present, all with the host",
       {"Vivaldi: registered, " + manifest("Vivaldi")},
       ""},
      {"a manifest naming another host",
       [&] {
         registered("Microsoft Edge Beta", host());
         registered("Google/Chrome Canary", home_ / "old/tavolin-host");
       },
       false,
       "2 present, 1 without the host",
       {"Google Chrome Canary: the browser cannot find the host through it: " +
            manifest("Google/Chrome Canary"),
        "Microsoft Edge Beta: registered, "},
       registering("chrome-canary")},
      {"every other browser, two of them unregistered",
       [&] {
         for (auto folder : {"Google/Chrome Beta", "Google/Chrome Dev", "Google/Chrome Canary",
                             "Chromium", "BraveSoftware/Brave-Browser", "Vivaldi",
                             "Microsoft Edge Beta", "Microsoft Edge Dev", "Microsoft Edge Canary"})
           registered(folder, host());
         fs::remove(manifest("Google/Chrome Dev"));
         testing::writeText(manifest("Microsoft Edge Canary"), "{\"name\":");
       },
       false,
       "9 present, 2 without the host",
       {"Google Chrome Beta: registered", "Google Chrome Dev: not registered",
        "Google Chrome Canary: registered", "Chromium: registered", "Brave: registered",
        "Vivaldi: registered", "Microsoft Edge Beta: registered", "Microsoft Edge Dev: registered",
        "Microsoft Edge Canary: the browser cannot find the host through it: "},
       registering("chrome-dev edge-canary")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(support(""));
    SetUp();
    c.plant();
    const Check found = check();
    EXPECT_EQ(found.name, "other Chromium browsers");
    EXPECT_EQ(found.ok, c.ok);
    EXPECT_EQ(found.summary, c.summary);
    ASSERT_EQ(found.details.size(), c.details.size()) << ::testing::PrintToString(found.details);
    for (std::size_t i = 0; i < c.details.size(); ++i)
      EXPECT_TRUE(found.details[i].starts_with(c.details[i])) << found.details[i];
    EXPECT_EQ(found.mend, c.mend);
  }
}

}  // namespace
}  // namespace tavolin::cli
