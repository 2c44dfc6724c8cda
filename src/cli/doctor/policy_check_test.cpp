#include "cli/doctor/policy_check.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cli/doctor/plist_reader.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/plist_fixture.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

namespace fs = std::filesystem;
using testing::plistBytes;

std::string thisUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

bool has(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::string allLines(const Check& check) {
  std::string text;
  for (const auto& line : checkLines(check)) text += line + "\n";
  return text;
}

constexpr std::string_view mend =
    "the policy is set by the organisation that manages this Mac: ask its administrator to allow "
    "user-level native messaging hosts (NativeMessagingUserLevelHosts) or to install the host "
    "system-wide; nothing in the installation needs changing";

// Each browser's files below the seam's folder: the user's own file over the machine's.
TEST(PolicyCheck, TheFirstFileThatSetsThePolicyDecides) {
  const auto forms = plistBytes({"{'NativeMessagingUserLevelHosts': False, 'Other': 1}",
                                 "{'NativeMessagingUserLevelHosts': True}",
                                 "{'ExtensionSettings': {'*': {'installation_mode': 'allowed'}}, "
                                 "'NativeMessagingUserLevelHosts': False}",
                                 "{'Nested': {'NativeMessagingUserLevelHosts': False}}"});
  const std::string binaryFalse = forms[0].binary;
  const std::string binaryTrue = forms[1].binary;
  const std::string xmlFalse = forms[2].xml;
  const std::string notSet = forms[3].binary;
  ASSERT_FALSE(binaryFalse.empty());
  const std::string corrupt = binaryFalse.substr(0, binaryFalse.size() - 5);
  const std::string folder = "/";  // a folder where the file belongs
  struct Case {
    std::string label;
    std::optional<std::string> user, machine;
    bool ok;
    std::string summary;
    std::vector<std::string> details;  // in the order given, each found in its own line
  } cases[] = {
      {"the machine's false",
       std::nullopt,
       binaryFalse,
       false,
       "user-level hosts turned off",
       {"/Library/Managed Preferences/com.", ".plist sets NativeMessagingUserLevelHosts to false: ",
        "the browser reports \"Native host not found\", although the manifest is right"}},
      {"the user's false in XML",
       xmlFalse,
       std::nullopt,
       false,
       "user-level hosts turned off",
       {"/Library/Managed Preferences/" + thisUser() + "/com.",
        "sets NativeMessagingUserLevelHosts to false"}},
      {"the machine's true",
       std::nullopt,
       binaryTrue,
       true,
       "user-level hosts allowed",
       {"sets NativeMessagingUserLevelHosts to true"}},
      {"set in a nested dictionary only",
       std::nullopt,
       notSet,
       true,
       "user-level hosts allowed",
       {".plist does not set NativeMessagingUserLevelHosts"}},
      {"the user's true over the machine's false",
       binaryTrue,
       binaryFalse,
       true,
       "user-level hosts allowed",
       {"to true", "to false (overridden by the file above)"}},
      {"the user's false over the machine's true",
       binaryFalse,
       binaryTrue,
       false,
       "user-level hosts turned off",
       {"to false: the browser reads no host manifest", "to true (overridden by the file above)"}},
      {"a user's file without the key leaves the machine's",
       notSet,
       binaryFalse,
       false,
       "user-level hosts turned off",
       {"does not set NativeMessagingUserLevelHosts", "to false"}},
      {"an unreadable user's file is passed over",
       corrupt,
       binaryFalse,
       false,
       "user-level hosts turned off",
       {"is not a property list this check reads: the binary property list",
        "whether it sets NativeMessagingUserLevelHosts is not known", "to false"}},
      {"an unreadable file alone fails nothing",
       std::nullopt,
       corrupt,
       true,
       "not known: a policy file could not be read",
       {"is not a property list this check reads"}},
      {"a file too large to read",
       std::nullopt,
       std::string(maxPlistSize + 1, ' '),
       true,
       "not known: a policy file could not be read",
       {"whether it sets NativeMessagingUserLevelHosts is not known"}},
      {"a folder in the file's place",
       std::nullopt,
       folder,
       true,
       "not known: a policy file could not be read",
       {"whether it sets NativeMessagingUserLevelHosts is not known"}},
  };
  for (const auto& c : cases) {
    for (std::size_t browser = 0; browser < policyDomains.size(); ++browser) {
      testing::TempDir root;
      testing::ScopedEnvironment seam("TAVOLIN_TEST_PROGRAM_ROOT", root.path());
      const std::string managed = root / "Library/Managed Preferences";
      const std::string file = std::string(policyDomains[browser].domain) + ".plist";
      const auto put = [&](const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        if (content == folder)
          fs::create_directory(path);
        else
          testing::writeText(path, content);
      };
      if (c.user) put(managed + "/" + thisUser() + "/" + file, *c.user);
      if (c.machine) put(managed + "/" + file, *c.machine);

      const std::vector<Check> checks = checkUserLevelHostsPolicy();
      ASSERT_EQ(checks.size(), 2u);
      const Check& check = checks[browser];
      const std::string label = c.label + ", " + std::string(policyDomains[browser].browser);
      EXPECT_EQ(check.name, std::string(policyDomains[browser].browser) + " policy") << label;
      EXPECT_EQ(check.ok, c.ok) << label << "\n" << allLines(check);
      EXPECT_EQ(check.summary, c.summary) << label;
      std::size_t line = 0;
      for (const auto& part : c.details) {
        while (line < check.details.size() && check.details[line].find(part) == std::string::npos)
          ++line;
        EXPECT_LT(line, check.details.size()) << label << ": " << part << "\n" << allLines(check);
      }
      EXPECT_TRUE(has(check.details, managed)) << label;
      EXPECT_EQ(check.mend, c.ok ? "" : mend) << label;
      // The other browser's files are elsewhere.
      const Check& other = checks[1 - browser];
      EXPECT_TRUE(other.ok && other.summary == "no managed preferences") << label;
    }
  }
}

TEST(PolicyCheck, NoManagedPreferencesIsAllowed) {
  testing::TempDir root;
  testing::ScopedEnvironment seam("TAVOLIN_TEST_PROGRAM_ROOT", root.path());
  for (const Check& check : checkUserLevelHostsPolicy()) {
    EXPECT_TRUE(check.ok) << check.name;
    EXPECT_EQ(check.summary, "no managed preferences");
    EXPECT_TRUE(check.details.empty()) << allLines(check);
  }
}

TEST(PolicyCheck, AUserNameThatIsNoPathElementLeavesTheUsersFileOut) {
  testing::TempDir root;
  const auto forms = plistBytes(
      {"{'NativeMessagingUserLevelHosts': False}", "{'NativeMessagingUserLevelHosts': True}"});
  fs::create_directories(root / "x");
  testing::writeText(root / "x/com.google.Chrome.plist", forms[0].xml);
  testing::writeText(root / "com.google.Chrome.plist", forms[1].xml);
  const PolicyDomain chrome = policyDomains[0];
  EXPECT_FALSE(checkUserLevelHostsPolicy(chrome, root.path(), "x").ok);
  for (std::string_view name : {"", ".", "..", "x/.", "../x"}) {
    const Check check = checkUserLevelHostsPolicy(chrome, root.path(), std::string(name));
    EXPECT_TRUE(check.ok) << name << "\n" << allLines(check);
    EXPECT_TRUE(has(check.details, "this user's own managed preferences were not looked at"))
        << name << "\n"
        << allLines(check);
  }
}

}  // namespace
}  // namespace tavolin::cli
