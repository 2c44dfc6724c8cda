#include "cli/doctor/policy_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/path.h"
#include "cli/display/leftover_text.h"
#include "cli/doctor/plist_reader.h"
#include "cli/text.h"
#include "install/manifest_places.h"
#include "platform/file.h"
#include "platform/seams.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view administrator =
    "the policy is set by the organisation that manages this Mac: ask its administrator to ";

// The host is installed for the user alone, in the user's Library: nothing else lets it start.
constexpr std::string_view userLevelAsk =
    "allow user-level native messaging hosts (NativeMessagingUserLevelHosts)";

// The four lists as each file is read for them.
enum ListSlot : std::size_t { blocklist, allowlist, olderBlocklist, olderAllowlist, listSlots };
constexpr std::array<std::string_view, listSlots> listPolicies = {
    blocklistPolicy, allowlistPolicy, olderBlocklistPolicy, olderAllowlistPolicy};

bool isBlocklist(std::size_t slot) {
  return slot == blocklist || slot == olderBlocklist;
}
bool isOlder(std::size_t slot) {
  return slot == olderBlocklist || slot == olderAllowlist;
}
// The name that replaced an older one, or the name itself.
std::string_view newerName(std::size_t slot) {
  return isBlocklist(slot) ? blocklistPolicy : allowlistPolicy;
}

// What one file sets: the policies, or why it could not be read or understood.
struct PolicyFile {
  std::string path;
  std::optional<Error> fault;
  PlistBoolean userLevel = PlistBoolean::absent;
  std::array<PlistStrings, listSlots> lists;
};

// The policies as the file at path sets them; nothing when there is no such file.
std::optional<PolicyFile> policiesIn(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return std::nullopt;
  PolicyFile file;
  file.path = path;
  auto bytes = readFileUpTo(path, maxPlistSize);
  if (!bytes.ok()) {
    file.fault = bytes.error();
    return file;
  }
  const auto notRead = [&](const Error& e) {
    file.fault = Error(joinText({path, " is not a property list this check reads: ", e.message()}));
    return file;
  };
  auto userLevel = readPlistBoolean(bytes.value(), userLevelHostsPolicy);
  if (!userLevel.ok()) return notRead(userLevel.error());
  file.userLevel = userLevel.value();
  for (std::size_t slot = 0; slot < listSlots; ++slot) {
    auto list = readPlistStrings(bytes.value(), listPolicies[slot]);
    if (!list.ok()) return notRead(list.error());
    file.lists[slot] = list.take();
  }
  return file;
}

bool singleElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string effectiveUserName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? std::string(entry->pw_name) : "";
}

bool holds(const PlistStrings& list, std::string_view name) {
  return std::find(list.strings.begin(), list.strings.end(), name) != list.strings.end();
}

// Where each policy is decided: the index of the first readable file that sets it.
struct Deciders {
  std::optional<std::size_t> userLevel;
  std::array<std::optional<std::size_t>, listSlots> lists;
};

Deciders decidersOf(const std::vector<PolicyFile>& files) {
  Deciders found;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].fault) continue;
    if (!found.userLevel && files[i].userLevel != PlistBoolean::absent) found.userLevel = i;
    for (std::size_t slot = 0; slot < listSlots; ++slot) {
      if (!found.lists[slot] && files[i].lists[slot].holds != PlistStrings::Holds::nothing)
        found.lists[slot] = i;
    }
  }
  return found;
}

// The list a browser goes by: its new name's where a file sets it, else (where the browser reads
// older names) the older name's.
struct ListInEffect {
  std::optional<ListSlot> slot;
  const PlistStrings* value = nullptr;  // of the file that decides it
  std::string_view name;
  bool array() const { return value != nullptr && value->holds == PlistStrings::Holds::array; }
};

ListInEffect listInEffect(const std::vector<PolicyFile>& files, const Deciders& deciders,
                          ListSlot newer, ListSlot older, bool readsOlder) {
  ListInEffect found;
  for (ListSlot slot : {newer, older}) {
    if (slot == older && !readsOlder) break;
    if (const auto file = deciders.lists[slot]) {
      found.slot = slot;
      found.value = &files[*file].lists[slot];
      found.name = listPolicies[slot];
      break;
    }
  }
  return found;
}

// "a list of 2 names (and 1 entry of another kind)"
std::string listSize(const PlistStrings& list) {
  std::string text = list.strings.empty() && list.otherItems == 0
                         ? std::string("an empty list")
                         : joinText({"a list of ", counted(list.strings.size(), "name", "names")});
  if (list.otherItems > 0)
    text.append(
        joinText({" (and ", counted(list.otherItems, "entry", "entries"), " of another kind)"}));
  return text;
}

// Which of the names that matter a list holds: " with this host's", " with "*", every host".
std::string namesIn(const PlistStrings& list, bool ofBlocklist, std::string_view hostName) {
  if (holds(list, hostName)) return " with this host's";
  if (!ofBlocklist) return " without this host's";
  if (holds(list, everyHost)) return joinText({" with ", quoted(everyHost), ", every host"});
  return joinText({" with neither this host's nor ", quoted(everyHost)});
}

// What the browser makes of the files, policy by policy.
struct Verdict {
  Deciders deciders;
  PlistBoolean userLevel = PlistBoolean::absent;
  ListInEffect blocks, allows;
  bool namesHost = false, namesEveryHost = false, exempt = false;
  // The allowlist to name to the administrator: where none is set, the one of the blocklist's
  // generation.
  std::string_view allowName;

  bool userLevelOff() const { return userLevel == PlistBoolean::no; }
  bool blocked() const { return (namesHost || namesEveryHost) && !exempt; }
};

Verdict verdictOf(const std::vector<PolicyFile>& files, bool readsOlderNames,
                  std::string_view hostName) {
  Verdict verdict;
  verdict.deciders = decidersOf(files);
  if (const auto file = verdict.deciders.userLevel) verdict.userLevel = files[*file].userLevel;
  verdict.blocks =
      listInEffect(files, verdict.deciders, blocklist, olderBlocklist, readsOlderNames);
  verdict.allows =
      listInEffect(files, verdict.deciders, allowlist, olderAllowlist, readsOlderNames);
  verdict.namesHost = verdict.blocks.array() && holds(*verdict.blocks.value, hostName);
  verdict.namesEveryHost = verdict.blocks.array() && holds(*verdict.blocks.value, everyHost);
  verdict.exempt = verdict.allows.array() && holds(*verdict.allows.value, hostName);
  verdict.allowName = !verdict.allows.name.empty()            ? verdict.allows.name
                      : verdict.blocks.slot == olderBlocklist ? olderAllowlistPolicy
                                                              : allowlistPolicy;
  return verdict;
}

// What the file (the index'th) sets as the list in slot, and what the browser makes of it.
std::string listLine(const PolicyFile& file, std::size_t index, std::size_t slot,
                     const Verdict& verdict, const PolicyDomain& browser,
                     std::string_view hostName) {
  const PlistStrings& list = file.lists[slot];
  std::string line = joinText({file.path, " sets ", listPolicies[slot]});
  if (isOlder(slot) && !browser.readsOlderNames)
    return joinText(
        {line, ", a name ", browser.browser, " does not read (it reads ", newerName(slot), ")"});
  if (isOlder(slot)) line.append(joinText({" (", newerName(slot), "'s older name)"}));
  if (list.holds == PlistStrings::Holds::other) {
    line.append(joinText({" to ", list.otherKind, ", not a list of names"}));
  } else {
    line.append(joinText({" to ", listSize(list)}));
    if (!list.strings.empty()) line.append(namesIn(list, isBlocklist(slot), hostName));
  }

  const ListInEffect& inEffect = isBlocklist(slot) ? verdict.blocks : verdict.allows;
  if (verdict.deciders.lists[slot] != index)
    line.append(" (overridden by the file above)");
  else if (inEffect.slot != slot)
    line.append(joinText({" (the browser reads ", newerName(slot), " instead)"}));
  else if (list.holds == PlistStrings::Holds::other)
    line.append(": the browser ignores it");
  else if (isBlocklist(slot) && verdict.blocked())
    line.append(verdict.namesHost
                    ? joinText({": the browser blocks this host, ", hostName})
                    : joinText({": the browser blocks every host that ", verdict.allowName,
                                " does not name, this one (", hostName, ") among them"}));
  else if (!isBlocklist(slot) && verdict.exempt && (verdict.namesHost || verdict.namesEveryHost))
    line.append(": this host is exempt from the blocklist");
  return line;
}

// What the file (the index'th) sets as NativeMessagingUserLevelHosts; nothing for a file that
// sets only lists.
std::optional<std::string> userLevelLine(const PolicyFile& file, std::size_t index,
                                         const Verdict& verdict) {
  if (file.userLevel == PlistBoolean::absent) {
    const bool setsList = std::any_of(
        file.lists.begin(), file.lists.end(),
        [](const PlistStrings& list) { return list.holds != PlistStrings::Holds::nothing; });
    if (setsList) return std::nullopt;
    return joinText({file.path, " does not set ", userLevelHostsPolicy});
  }
  const std::string_view word = file.userLevel == PlistBoolean::yes ? "true" : "false";
  std::string_view consequence;
  if (verdict.deciders.userLevel != index)
    consequence = " (overridden by the file above)";
  else if (file.userLevel == PlistBoolean::no)
    consequence =
        ": the browser reads no host manifest in the user's Library, where install mode writes "
        "this host's";
  return joinText({file.path, " sets ", userLevelHostsPolicy, " to ", word, consequence});
}

}  // namespace

Check checkNativeMessagingPolicy(const PolicyDomain& browser, const std::string& managedFolder,
                                 const std::string& userName, std::string_view hostName) {
  Check check;
  check.name = joinText({browser.browser, " policy"});
  const std::string fileName = joinText({browser.domain, ".plist"});
  std::vector<std::string> paths;
  if (singleElement(userName))
    paths.push_back(joinPath({managedFolder, userName, fileName}));
  else
    check.details.push_back("this user's own managed preferences were not looked at: no user name");
  paths.push_back(joinPath({managedFolder, fileName}));

  std::vector<PolicyFile> files;
  for (const auto& path : paths) {
    if (auto file = policiesIn(path)) files.push_back(std::move(*file));
  }
  const bool unknown = std::any_of(files.begin(), files.end(),
                                   [](const PolicyFile& file) { return file.fault.has_value(); });
  const Verdict verdict = verdictOf(files, browser.readsOlderNames, hostName);

  // What each file sets, in the order the browser looks at them.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PolicyFile& file = files[i];
    if (file.fault) {
      check.details.push_back(
          joinText({file.fault->message(), "; whether it sets ", userLevelHostsPolicy,
                    " is not known, nor whether it blocks this host"}));
      continue;
    }
    if (auto line = userLevelLine(file, i, verdict)) check.details.push_back(std::move(*line));
    for (std::size_t slot = 0; slot < listSlots; ++slot) {
      if (file.lists[slot].holds != PlistStrings::Holds::nothing)
        check.details.push_back(listLine(file, i, slot, verdict, browser, hostName));
    }
  }

  if (verdict.blocked()) {
    check.ok = false;
    check.summary = verdict.userLevelOff() ? "this host is blocked; user-level hosts turned off"
                                           : "this host is blocked";
    // The browser tells the block first: it looks for no manifest then.
    check.details.emplace_back(blockedSymptom);
    std::string ask = verdict.namesHost
                          ? joinText({"take ", hostName, " out of ", verdict.blocks.name,
                                      " or add it to ", verdict.allowName})
                          : joinText({"add ", hostName, " to ", verdict.allowName});
    if (verdict.userLevelOff()) ask.append(joinText({", and to ", userLevelAsk}));
    check.mend = joinText({administrator, ask, "; nothing you can change on this Mac lifts it"});
    return check;
  }
  if (verdict.userLevelOff()) {
    check.ok = false;
    check.summary = "user-level hosts turned off";
    check.details.push_back(joinText({notFoundSymptom, ", although the manifest is right"}));
    check.mend =
        joinText({administrator, userLevelAsk, "; nothing in the installation needs changing"});
    return check;
  }

  if (verdict.userLevel == PlistBoolean::yes || (!files.empty() && !unknown))
    check.summary = "user-level hosts allowed";
  else if (unknown)
    check.summary = "not known: a policy file could not be read";
  else
    check.summary = "no managed preferences";
  if (verdict.blocks.array())
    check.summary.append(verdict.namesHost || verdict.namesEveryHost
                             ? ", this host is exempt from the blocklist"
                             : ", this host is not blocked");
  else if (unknown && verdict.userLevel != PlistBoolean::absent)
    check.summary.append(", not known whether this host is blocked");
  return check;
}

std::vector<Check> checkNativeMessagingPolicy() {
  const std::string folder = systemPath(managedPreferencesFolder);
  const std::string user = effectiveUserName();
  std::vector<Check> checks;
  for (const auto& browser : policyDomains)
    checks.push_back(checkNativeMessagingPolicy(browser, folder, user, hostManifestName));
  return checks;
}

}  // namespace tavolin::cli
