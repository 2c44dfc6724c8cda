#include "cli/doctor/manifest_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "allowed_origins.h"
#include "cli/text.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;

const BrowserHostFolder& chrome = browserHostFolders[0];

std::string originsJson(const std::vector<std::string>& origins) {
  std::string list = "[";
  for (const auto& o : origins) list += (list.size() > 1 ? ",\"" : "\"") + o + "\"";
  return list + "]";
}

std::vector<std::string> builtInOrigins() {
  return {allowedOrigins.begin(), allowedOrigins.end()};
}

class ManifestCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fs::path(manifest()).parent_path());
    fs::create_directories(fs::path(host()).parent_path());
    testing::writeText(host(), "#!/bin/sh\n");
    ::chmod(host().c_str(), 0700);
  }
  std::string manifest() const { return manifestPath(home_.path(), chrome); }
  std::string host() const { return home_ / "app/tavolin-host"; }
  std::string manifestText(const std::string& name, const std::string& path,
                           const std::string& origins, const std::string& type = "stdio") const {
    return R"({"allowed_origins":)" + origins + R"(,"description":"d","name":")" + name +
           R"(","path":")" + path + R"(","type":")" + type + "\"}";
  }
  std::string healthy() const {
    return manifestText("com.tavolin.video_downloader_macos", host(),
                        originsJson(builtInOrigins()));
  }
  ManifestFindings check() { return checkManifest(home_.path(), chrome, host()); }

  testing::TempDir home_;
};

TEST_F(ManifestCheck, WhatTheInstallerWritesPasses) {
  testing::writeText(manifest(), healthy());
  const auto found = check();
  EXPECT_TRUE(found.check.ok) << findingsText(found.check);
  EXPECT_EQ(found.check.name, "Google Chrome manifest");
  EXPECT_EQ(found.origins, builtInOrigins());
  EXPECT_TRUE(found.check.details.front() == manifest()) << findingsText(found.check);
}

TEST_F(ManifestCheck, EachFaultIsNamedWithWhatTheBrowserShows) {
  const std::string name = "com.tavolin.video_downloader_macos";
  const std::string origins = originsJson(builtInOrigins());
  const std::string stranger = "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/";
  struct Case {
    std::string label;
    std::string text;  // empty: no manifest
    std::string finding;
    std::string_view symptom;
  } cases[] = {
      {"missing", "", "missing", notFoundSymptom},
      {"not JSON", "{\"name\":", "not well-formed JSON", notFoundSymptom},
      {"not an object", "[]", "not a JSON object", notFoundSymptom},
      {"name of another kind", R"({"name":7})", "\"name\" is not a text", notFoundSymptom},
      {"wrong name", manifestText("com.other", host(), origins),
       "\"name\" is \"com.other\", not the file's name", notFoundSymptom},
      {"name in capitals only", R"({"NAME":"com.tavolin.video_downloader_macos"})",
       "it has no \"name\"", notFoundSymptom},
      {"relative path", manifestText(name, "app/tavolin-host", origins), "is not absolute",
       notFoundSymptom},
      {"path missing", manifestText(name, home_ / "gone", origins), "does not exist",
       notFoundSymptom},
      {"path a folder", manifestText(name, home_ / "app", origins), "is not a regular file",
       notStartedSymptom},
      {"wrong type", manifestText(name, host(), origins, "socket"),
       "\"type\" is \"socket\", not \"stdio\"", notFoundSymptom},
      {"origin not built in",
       manifestText(name, host(),
                    originsJson({allowedOrigins[0].data(), allowedOrigins[1].data(),
                                 allowedOrigins[2].data(), stranger})),
       "it allows \"" + stranger + "\", which this host refuses", exitedSymptom},
      {"origin missing",
       manifestText(name, host(),
                    originsJson({allowedOrigins[0].data(), allowedOrigins[1].data()})),
       joinText({"it does not allow the extension \"", allowedOrigins[2], "\""}), forbiddenSymptom},
      {"origins of another kind", manifestText(name, host(), "[1]"),
       "\"allowed_origins\" holds something other than texts", notFoundSymptom},
      {"no origins",
       R"({"name":"com.tavolin.video_downloader_macos","path":")" + host() + R"(","type":"stdio"})",
       "it has no \"allowed_origins\"", notFoundSymptom},
      {"no origin listed", manifestText(name, host(), "[]"),
       joinText({"it does not allow the extension \"", allowedOrigins[0], "\""}), forbiddenSymptom},
  };
  for (const auto& c : cases) {
    fs::remove(manifest());
    if (!c.text.empty()) testing::writeText(manifest(), c.text);
    const auto found = check();
    EXPECT_FALSE(found.check.ok) << c.label;
    EXPECT_NE(findingsText(found.check).find(c.finding), std::string::npos)
        << c.label << ": " << findingsText(found.check);
    EXPECT_NE(findingsText(found.check).find(c.symptom), std::string::npos)
        << c.label << ": " << findingsText(found.check);
    EXPECT_EQ(found.check.mend, reinstallMend) << c.label;
  }
}

TEST_F(ManifestCheck, AHostNotExecutableByItsOwnerCannotBeStartedEvenForRoot) {
  testing::writeText(manifest(), healthy());
  ::chmod(host().c_str(), 0644);
  const auto found = check();
  EXPECT_FALSE(found.check.ok);
  EXPECT_EQ(found.check.summary, "the browser cannot start the host it names");
  EXPECT_NE(findingsText(found.check)
                .find("is not executable (mode 0644)\n" + std::string(notStartedSymptom)),
            std::string::npos)
      << findingsText(found.check);
  EXPECT_TRUE(found.installedHostOnly);
}

// The browser refuses the whole manifest when an origin it lists is not an extension's, as
// Chromium 156 was seen to do for each of these; one of another extension it accepts, and starts
// the host for that extension, which this host refuses.
TEST_F(ManifestCheck, AnOriginThatIsNoExtensionsMakesTheManifestUnusable) {
  const std::string name = "com.tavolin.video_downloader_macos";
  struct Case {
    std::string origin;
    std::string_view symptom;
  } cases[] = {
      {"https://example.org/", notFoundSymptom},
      {"chrome-extension://*/", notFoundSymptom},
      {"chrome-extension://abc", notFoundSymptom},
      {"chrome-extension://abc:80/", notFoundSymptom},
      {"CHROME-EXTENSION://ABC/", notFoundSymptom},
      {"", notFoundSymptom},
      {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", exitedSymptom},
  };
  for (const auto& c : cases) {
    auto origins = builtInOrigins();
    origins.push_back(c.origin);
    testing::writeText(manifest(), manifestText(name, host(), originsJson(origins)));
    const auto found = check();
    const std::string text = findingsText(found.check);
    EXPECT_FALSE(found.check.ok) << c.origin;
    const std::string finding =
        c.symptom == notFoundSymptom
            ? "\"allowed_origins\" holds \"" + c.origin + "\", which is not an extension's origin\n"
            : "it allows \"" + c.origin + "\", which this host refuses (it exits at once)\n";
    EXPECT_NE(text.find(finding + std::string(c.symptom)), std::string::npos) << text;
    EXPECT_EQ(found.refusedOrigins, std::vector<std::string>{c.origin});
    EXPECT_FALSE(found.installedHostOnly);
  }
}

// What the doctor folds by: the origins the host refuses, and whether the installed host is the
// manifest's one fault.
TEST_F(ManifestCheck, TheFaultsAFoldFollowsFromAreTold) {
  testing::writeText(manifest(), healthy());
  EXPECT_TRUE(check().refusedOrigins.empty());
  EXPECT_FALSE(check().installedHostOnly);
  std::filesystem::remove(host());
  EXPECT_TRUE(check().installedHostOnly) << findingsText(check().check);
  // The host is not the manifest's one fault when the name is wrong as well.
  testing::writeText(manifest(), manifestText("com.other", host(), originsJson(builtInOrigins())));
  EXPECT_FALSE(check().installedHostOnly);
  // Nor is another program.
  testing::writeText(manifest(), manifestText("com.tavolin.video_downloader_macos", home_ / "gone",
                                              originsJson(builtInOrigins())));
  EXPECT_FALSE(check().installedHostOnly);
}

TEST_F(ManifestCheck, APathToAnotherProgramIsAProblemOfItsOwn) {
  const std::string other = home_ / "elsewhere";
  testing::writeText(other, "");
  ::chmod(other.c_str(), 0755);
  testing::writeText(manifest(), manifestText("com.tavolin.video_downloader_macos", other,
                                              originsJson(builtInOrigins())));
  const auto found = check();
  EXPECT_FALSE(found.check.ok);
  EXPECT_NE(findingsText(found.check).find("is not the installed host"), std::string::npos);
  EXPECT_EQ(findingsText(found.check).find("reports"), std::string::npos)
      << findingsText(found.check);
}

TEST_F(ManifestCheck, AHugeOrSpecialFileIsNotRead) {
  testing::writeText(manifest(), "[" + std::string(100000, ' ') + "]");
  EXPECT_NE(findingsText(check().check).find("is larger than"), std::string::npos);
  fs::remove(manifest());
  ASSERT_EQ(::mkfifo(manifest().c_str(), 0600), 0);
  const auto found = check();  // must not block
  EXPECT_NE(findingsText(found.check).find("is not a regular file"), std::string::npos)
      << findingsText(found.check);
}

}  // namespace
}  // namespace tavolin::cli
