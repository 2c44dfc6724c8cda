#include "cli/doctor/policy_check.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cli/doctor/plist_reader.h"
#include "install/manifest_places.h"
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
    "user-level native messaging hosts (NativeMessagingUserLevelHosts); nothing in the "
    "installation needs changing";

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
        "the browser reports \"Specified native messaging host not found.\", although the "
        "manifest is right"}},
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

      const std::vector<Check> checks = checkNativeMessagingPolicy();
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

// Each case's files as device management leaves them, in both forms, and the doctor's verdict for
// each browser: Chrome reads the lists' older names where the new ones are not set, Edge never.
TEST(PolicyCheck, TheBlocklistBlocksThisHostUnlessTheAllowlistNamesIt) {
  const std::string host(hostManifestName);
  const std::string q = "'" + host + "'";  // in Python
  const std::string blocked = "this host is blocked";
  const std::string symptom(blockedSymptom);
  const std::string ask =
      "the policy is set by the organisation that manages this Mac: ask its "
      "administrator to ";
  const std::string lifts = "; nothing you can change on this Mac lifts it";
  const std::string addToAllowlist = ask + "add " + host + " to NativeMessagingAllowlist" + lifts;
  const std::string takeOut = ask + "take " + host +
                              " out of NativeMessagingBlocklist or add it to "
                              "NativeMessagingAllowlist" +
                              lifts;
  const std::string everyHostBlocked =
      "every host that NativeMessagingAllowlist does not name, this one (" + host + ") among them";
  const std::string items = std::to_string(maxPlistArrayItems);
  struct Verdict {
    bool ok;
    std::string summary;
    std::vector<std::string> details;  // in the order given, each found in its own line
    std::string mend;
  };
  struct Case {
    std::string label;
    std::optional<std::string> user, machine;  // Python values, written by plistlib
    Verdict chrome;
    std::optional<Verdict> edge = std::nullopt;  // where Edge's differs
  } cases[] = {
      {"a blocklist with \"*\"",
       std::nullopt,
       "{'NativeMessagingBlocklist': ['*']}",
       {false,
        blocked,
        {"/Library/Managed Preferences/com.",
         ".plist sets NativeMessagingBlocklist to a list of 1 name with \"*\", every host: the "
         "browser blocks " +
             everyHostBlocked,
         symptom},
        addToAllowlist}},
      {"a blocklist with this host's name",
       "{'NativeMessagingBlocklist': ['org.other.host', " + q + "], 'HomepageLocation': 'x'}",
       std::nullopt,
       {false,
        blocked,
        {"/Library/Managed Preferences/" + thisUser() + "/com.",
         "sets NativeMessagingBlocklist to a list of 2 names with this host's: the browser blocks "
         "this host, " +
             host,
         symptom},
        takeOut}},
      {"a blocklist with another name only",
       std::nullopt,
       "{'NativeMessagingBlocklist': ['org.other.host', " + q + ".upper()]}",
       {true,
        "user-level hosts allowed, this host is not blocked",
        {"sets NativeMessagingBlocklist to a list of 2 names with neither this host's nor \"*\""},
        ""}},
      {"an empty blocklist",
       std::nullopt,
       "{'NativeMessagingBlocklist': []}",
       {true,
        "user-level hosts allowed, this host is not blocked",
        {"sets NativeMessagingBlocklist to an empty list"},
        ""}},
      {"an allowlist that exempts this host",
       std::nullopt,
       "{'NativeMessagingBlocklist': ['*'], 'NativeMessagingAllowlist': ['org.other', " + q + "]}",
       {true,
        "user-level hosts allowed, this host is exempt from the blocklist",
        {"sets NativeMessagingBlocklist to a list of 1 name with \"*\", every host",
         "sets NativeMessagingAllowlist to a list of 2 names with this host's: this host is exempt "
         "from the blocklist"},
        ""}},
      {"an allowlist without this host's name",
       std::nullopt,
       "{'NativeMessagingBlocklist': ['*'], 'NativeMessagingAllowlist': ['*', 'org.other']}",
       {false,
        blocked,
        {"every host", "sets NativeMessagingAllowlist to a list of 2 names without this host's",
         symptom},
        addToAllowlist}},
      {"the machine's allowlist under the user's blocklist",
       "{'NativeMessagingBlocklist': [" + q + "]}",
       "{'NativeMessagingAllowlist': [" + q + "], 'NativeMessagingBlocklist': ['org.other']}",
       {true,
        "user-level hosts allowed, this host is exempt from the blocklist",
        {thisUser() + "/com.", "NativeMessagingBlocklist to a list of 1 name with this host's",
         "NativeMessagingBlocklist to a list of 1 name with neither this host's nor \"*\" "
         "(overridden by the file above)",
         "NativeMessagingAllowlist to a list of 1 name with this host's: this host is exempt"},
        ""}},
      {"entries of other kinds",
       std::nullopt,
       "{'NativeMessagingBlocklist': [1, {'name': " + q + "}, " + q + "]}",
       {false,
        blocked,
        {"NativeMessagingBlocklist to a list of 1 name (and 2 entries of another kind) with this "
         "host's: the browser blocks this host"},
        takeOut}},
      {"a value that is no list",
       std::nullopt,
       "{'NativeMessagingBlocklist': '*', 'NativeMessagingAllowlist': {'0': " + q + "}}",
       {true,
        "user-level hosts allowed",
        {"sets NativeMessagingBlocklist to a string, not a list of names: the browser ignores it",
         "sets NativeMessagingAllowlist to a dictionary, not a list of names: the browser ignores "
         "it"},
        ""}},
      {"user-level hosts turned off as well",
       std::nullopt,
       "{'NativeMessagingUserLevelHosts': False, 'NativeMessagingBlocklist': ['*']}",
       {false,
        blocked + "; user-level hosts turned off",
        {"sets NativeMessagingUserLevelHosts to false: ", "the browser blocks every host", symptom},
        ask + "add " + host +
            " to NativeMessagingAllowlist, and to allow user-level native "
            "messaging hosts (NativeMessagingUserLevelHosts)" +
            lifts}},
      // The names the lists had before Chrome 86.
      {"the older blocklist",
       std::nullopt,
       "{'NativeMessagingBlacklist': ['*']}",
       {false,
        blocked,
        {"sets NativeMessagingBlacklist (NativeMessagingBlocklist's older name) to a list of 1 "
         "name with \"*\", every host: the browser blocks every host that NativeMessagingWhitelist "
         "does not name",
         symptom},
        ask + "add " + host + " to NativeMessagingWhitelist" + lifts},
       Verdict{true,
               "user-level hosts allowed",
               {"sets NativeMessagingBlacklist, a name Microsoft Edge does not read (it reads "
                "NativeMessagingBlocklist)"},
               ""}},
      {"the older allowlist that exempts this host",
       std::nullopt,
       "{'NativeMessagingBlacklist': ['*'], 'NativeMessagingWhitelist': [" + q + "]}",
       {true,
        "user-level hosts allowed, this host is exempt from the blocklist",
        {"sets NativeMessagingWhitelist (NativeMessagingAllowlist's older name) to a list of 1 "
         "name "
         "with this host's: this host is exempt from the blocklist"},
        ""},
       Verdict{true,
               "user-level hosts allowed",
               {"NativeMessagingBlacklist, a name Microsoft Edge does not read",
                "NativeMessagingWhitelist, a name Microsoft Edge does not read (it reads "
                "NativeMessagingAllowlist)"},
               ""}},
      {"the new name over the older, in another file",
       "{'NativeMessagingBlacklist': [" + q + "]}",
       "{'NativeMessagingBlocklist': ['org.other']}",
       {true,
        "user-level hosts allowed, this host is not blocked",
        {"sets NativeMessagingBlacklist (NativeMessagingBlocklist's older name) to a list of 1 "
         "name "
         "with this host's (the browser reads NativeMessagingBlocklist instead)"},
        ""},
       Verdict{true, "user-level hosts allowed, this host is not blocked", {"does not read"}, ""}},
      {"a new name that is no list still hides the older",
       std::nullopt,
       "{'NativeMessagingBlocklist': 0, 'NativeMessagingBlacklist': ['*']}",
       {true,
        "user-level hosts allowed",
        {"to an integer, not a list of names: the browser ignores it",
         "(the browser reads NativeMessagingBlocklist instead)"},
        ""},
       Verdict{true, "user-level hosts allowed", {"ignores it", "does not read"}, ""}},
      {"the new allowlist exempts from the older blocklist",
       std::nullopt,
       "{'NativeMessagingBlacklist': ['*'], 'NativeMessagingAllowlist': [" + q + "]}",
       {true,
        "user-level hosts allowed, this host is exempt from the blocklist",
        {"NativeMessagingAllowlist to a list of 1 name with this host's: this host is exempt"},
        ""},
       Verdict{true, "user-level hosts allowed", {"does not read"}, ""}},
      // The reader's bound on an array's items.
      {"a list as long as the bound",
       std::nullopt,
       "{'NativeMessagingBlocklist': ['org.other%d' % i for i in range(" + items + " - 1)] + [" +
           q + "]}",
       {false,
        blocked,
        {"NativeMessagingBlocklist to a list of " + items +
         " names with this host's: the browser blocks this host"},
        takeOut}},
      {"a list longer than the bound",
       std::nullopt,
       "{'NativeMessagingBlocklist': [" + q + "] * (" + items + " + 1)}",
       {true,
        "not known: a policy file could not be read",
        {".plist is not a property list this check reads: the array under "
         "\"NativeMessagingBlocklist\" has more than " +
         items +
         " items; whether it sets NativeMessagingUserLevelHosts is not known, nor whether it "
         "blocks this host"},
        ""}},
      {"a list longer than the bound in the user's file, the machine's blocklist",
       "{'NativeMessagingBlocklist': ['org.other'] * (" + items + " + 1)}",
       "{'NativeMessagingBlocklist': [" + q + "]}",
       {false,
        blocked,
        {"is not a property list this check reads", "the browser blocks this host"},
        takeOut}},
  };
  std::vector<std::string> values;
  for (const auto& c : cases) {
    values.push_back(c.user.value_or("{}"));
    values.push_back(c.machine.value_or("{}"));
  }
  const auto forms = plistBytes(values);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (bool binary : {false, true}) {
      const auto bytesOf = [&](std::size_t at) {
        return binary ? forms[at].binary : forms[at].xml;
      };
      for (std::size_t browser = 0; browser < policyDomains.size(); ++browser) {
        const Verdict& expected = browser == 1 && c.edge ? *c.edge : c.chrome;
        const std::string label = c.label + (binary ? ", binary, " : ", XML, ") +
                                  std::string(policyDomains[browser].browser);
        testing::TempDir root;
        testing::ScopedEnvironment seam("TAVOLIN_TEST_PROGRAM_ROOT", root.path());
        const std::string managed = root / "Library/Managed Preferences";
        const std::string file = std::string(policyDomains[browser].domain) + ".plist";
        fs::create_directories(managed + "/" + thisUser());
        if (c.user) testing::writeText(managed + "/" + thisUser() + "/" + file, bytesOf(2 * i));
        if (c.machine) testing::writeText(managed + "/" + file, bytesOf(2 * i + 1));

        const Check check = checkNativeMessagingPolicy()[browser];
        EXPECT_EQ(check.ok, expected.ok) << label << "\n" << allLines(check);
        EXPECT_EQ(check.summary, expected.summary) << label;
        std::size_t line = 0;
        for (const auto& part : expected.details) {
          while (line < check.details.size() && check.details[line].find(part) == std::string::npos)
            ++line;
          EXPECT_LT(line, check.details.size()) << label << ": " << part << "\n" << allLines(check);
        }
        EXPECT_EQ(check.mend, expected.mend) << label;
      }
    }
  }
}

TEST(PolicyCheck, NoManagedPreferencesIsAllowed) {
  testing::TempDir root;
  testing::ScopedEnvironment seam("TAVOLIN_TEST_PROGRAM_ROOT", root.path());
  for (const Check& check : checkNativeMessagingPolicy()) {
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
  EXPECT_FALSE(checkNativeMessagingPolicy(chrome, root.path(), "x", hostManifestName).ok);
  for (std::string_view name : {"", ".", "..", "x/.", "../x"}) {
    const Check check =
        checkNativeMessagingPolicy(chrome, root.path(), std::string(name), hostManifestName);
    EXPECT_TRUE(check.ok) << name << "\n" << allLines(check);
    EXPECT_TRUE(has(check.details, "this user's own managed preferences were not looked at"))
        << name << "\n"
        << allLines(check);
  }
}

}  // namespace
}  // namespace tavolin::cli
