#pragma once

// Whether the organisation that manages this Mac lets Google Chrome and Microsoft Edge read host
// manifests from the user's own Library, where install mode writes them: the browsers' policy
// NativeMessagingUserLevelHosts, set to false in their managed preferences, turns that off.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor/check.h"

namespace tavolin::cli {

inline constexpr std::string_view userLevelHostsPolicy = "NativeMessagingUserLevelHosts";

// The folder where device management puts the managed preferences: the machine's files, and a
// folder of each user's own.
inline constexpr std::string_view managedPreferencesFolder = "/Library/Managed Preferences";

struct PolicyDomain {
  std::string_view browser;  // as users name it
  std::string_view domain;   // its preferences' name: the file is this followed by ".plist"
};

inline constexpr std::array<PolicyDomain, 2> policyDomains = {{
    {"Google Chrome", "com.google.Chrome"},
    {"Microsoft Edge", "com.microsoft.Edge"},
}};

// The policy of one browser as the files below managedFolder set it: the user's own file
// (managedFolder/userName/<domain>.plist) before the machine's (managedFolder/<domain>.plist);
// the first that sets it counts. A problem only when that one sets it to false. A file that
// cannot be read or understood is told in the details and passed over: whether it sets the
// policy is not known, so the check does not fail for it. An empty userName, or one that is no
// single path element, leaves the user's own file out.
Check checkUserLevelHostsPolicy(const PolicyDomain& browser, const std::string& managedFolder,
                                const std::string& userName);

// Both browsers, from managedPreferencesFolder (through the test seam systemPath) and the name of
// this process's effective user.
std::vector<Check> checkUserLevelHostsPolicy();

}  // namespace tavolin::cli
