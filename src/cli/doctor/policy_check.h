#pragma once

// Whether the organisation that manages this Mac lets Google Chrome and Microsoft Edge start this
// host, by the browsers' three native-messaging policies in their managed preferences:
// NativeMessagingUserLevelHosts, set to false, turns off the host manifests of the user's own
// Library, where install mode writes them; NativeMessagingBlocklist, holding "*" or this host's
// name, blocks it, unless NativeMessagingAllowlist holds its name.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cli/doctor/check.h"

namespace tavolin::cli {

inline constexpr std::string_view userLevelHostsPolicy = "NativeMessagingUserLevelHosts";
inline constexpr std::string_view blocklistPolicy = "NativeMessagingBlocklist";
inline constexpr std::string_view allowlistPolicy = "NativeMessagingAllowlist";

// The names the two lists had before Chrome 86, which went on reading each only where its new name
// is not set: the new name wins where both are. Edge has known the new names alone.
inline constexpr std::string_view olderBlocklistPolicy = "NativeMessagingBlacklist";
inline constexpr std::string_view olderAllowlistPolicy = "NativeMessagingWhitelist";

// The blocklist's entry that blocks every host not in the allowlist.
inline constexpr std::string_view everyHost = "*";

// What the extension is told when a policy blocks the host.
inline constexpr std::string_view blockedSymptom =
    "the browser reports \"Access to the native messaging host was disabled by the system "
    "administrator.\"";

// The folder where device management puts the managed preferences: the machine's files, and a
// folder of each user's own.
inline constexpr std::string_view managedPreferencesFolder = "/Library/Managed Preferences";

struct PolicyDomain {
  std::string_view browser;  // as users name it
  std::string_view domain;   // its preferences' name: the file is this followed by ".plist"
  bool readsOlderNames;      // olderBlocklistPolicy and olderAllowlistPolicy
};

inline constexpr std::array<PolicyDomain, 2> policyDomains = {{
    {"Google Chrome", "com.google.Chrome", true},
    {"Microsoft Edge", "com.microsoft.Edge", false},
}};

// The policies of one browser as the files below managedFolder set them: the user's own file
// (managedFolder/userName/<domain>.plist) before the machine's (managedFolder/<domain>.plist).
// Each policy is the first file's that sets it, whatever it holds (a list that is no array of
// names blocks nothing, and still hides an older name). A problem when user-level hosts are
// turned off, or when the blocklist holds "*" or hostName and the allowlist does not hold
// hostName; each names the file and the policy, what the browser then reports, and the mend
// (only the organisation's administrator can change a policy).
//
// A file that cannot be read or understood is told in the details and passed over: whether it
// sets a policy is not known, so the check does not fail for it. An empty userName, or one that
// is no single path element, leaves the user's own file out.
Check checkNativeMessagingPolicy(const PolicyDomain& browser, const std::string& managedFolder,
                                 const std::string& userName, std::string_view hostName);

// Both browsers, for this host (hostManifestName), from managedPreferencesFolder (through the
// test seam systemPath) and the name of this process's effective user.
std::vector<Check> checkNativeMessagingPolicy();

}  // namespace tavolin::cli
