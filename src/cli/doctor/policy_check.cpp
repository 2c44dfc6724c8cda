#include "cli/doctor/policy_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/path.h"
#include "cli/doctor/plist_reader.h"
#include "cli/text.h"
#include "platform/file.h"
#include "platform/seams.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view policyMend =
    "the policy is set by the organisation that manages this Mac: ask its administrator to allow "
    "user-level native messaging hosts (NativeMessagingUserLevelHosts) or to install the host "
    "system-wide; nothing in the installation needs changing";

// The policy as the file at path sets it; nothing when there is no such file. A file that cannot
// be read or understood fails with a message that names it.
std::optional<Result<PlistBoolean>> policyIn(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return std::nullopt;
  auto bytes = readFileUpTo(path, maxPlistSize);
  if (!bytes.ok()) return Result<PlistBoolean>(bytes.error());
  auto value = readPlistBoolean(bytes.value(), userLevelHostsPolicy);
  if (!value.ok())
    return Result<PlistBoolean>(Error(
        joinText({path, " is not a property list this check reads: ", value.error().message()})));
  return value;
}

bool singleElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string effectiveUserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : "";
}

}  // namespace

Check checkUserLevelHostsPolicy(const PolicyDomain& browser, const std::string& managedFolder,
                                const std::string& userName) {
  Check check;
  check.name = joinText({browser.browser, " policy"});
  const std::string fileName = joinText({browser.domain, ".plist"});
  std::vector<std::string> paths;
  if (singleElement(userName))
    paths.push_back(joinPath({managedFolder, userName, fileName}));
  else
    check.details.push_back("this user's own managed preferences were not looked at: no user name");
  paths.push_back(joinPath({managedFolder, fileName}));

  std::optional<PlistBoolean> decided;  // by the first file that sets the policy
  bool anyFile = false;
  bool unknown = false;  // a file could not be read or understood
  for (const auto& path : paths) {
    const auto found = policyIn(path);
    if (!found) continue;
    anyFile = true;
    if (!found->ok()) {
      unknown = true;
      check.details.push_back(joinText(
          {found->error().message(), "; whether it sets ", userLevelHostsPolicy, " is not known"}));
      continue;
    }
    const PlistBoolean value = found->value();
    if (value == PlistBoolean::absent) {
      check.details.push_back(joinText({path, " does not set ", userLevelHostsPolicy}));
      continue;
    }
    const std::string_view word = value == PlistBoolean::yes ? "true" : "false";
    std::string_view consequence;
    if (decided)
      consequence = " (overridden by the file above)";
    else if (value == PlistBoolean::no)
      consequence =
          ": the browser reads no host manifest in the user's Library, where install mode writes "
          "this host's";
    check.details.push_back(
        joinText({path, " sets ", userLevelHostsPolicy, " to ", word, consequence}));
    if (!decided) decided = value;
  }

  if (decided == PlistBoolean::no) {
    check.ok = false;
    check.summary = "user-level hosts turned off";
    check.details.push_back(joinText({notFoundSymptom, ", although the manifest is right"}));
    check.mend = std::string(policyMend);
  } else if (decided == PlistBoolean::yes || (anyFile && !unknown)) {
    check.summary = "user-level hosts allowed";
  } else if (unknown) {
    check.summary = "not known: a policy file could not be read";
  } else {
    check.summary = "no managed preferences";
  }
  return check;
}

std::vector<Check> checkUserLevelHostsPolicy() {
  const std::string folder = systemPath(managedPreferencesFolder);
  const std::string user = effectiveUserName();
  std::vector<Check> checks;
  for (const auto& browser : policyDomains)
    checks.push_back(checkUserLevelHostsPolicy(browser, folder, user));
  return checks;
}

}  // namespace tavolin::cli
