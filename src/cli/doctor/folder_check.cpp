#include "cli/doctor/folder_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cli/doctor/file_checks.h"
#include "cli/text.h"
#include "platform/file.h"

namespace tavolin::cli {

Check checkApplicationFolder(const std::string& applicationFolder) {
  Check check;
  check.name = std::string("application folder");
  const std::string shown = shellQuoted(applicationFolder);
  auto status = fileStatusIfAny(applicationFolder);
  if (!status) {
    check.ok = false;
    check.summary = "missing: nothing is installed";
    check.details = {joinText({applicationFolder, " does not exist: there is no installed host"}),
                     std::string(notFoundSymptom)};
    check.mend = std::string(reinstallMend);
    return check;
  }
  if (!S_ISDIR(status->st_mode)) {
    check.ok = false;
    check.summary = "not a folder";
    check.details = {joinText({applicationFolder, " is not a folder"}),
                     std::string(notFoundSymptom)};
    check.mend = joinText({"move it away, then ", reinstallMend});
    return check;
  }

  std::vector<std::string> faults, findings, commands;
  const uid_t us = ::geteuid();
  if (status->st_uid != us) {
    faults.emplace_back("not yours");
    findings.push_back(joinText({"it belongs to user ", std::to_string(status->st_uid),
                                 ", not to you (user ", std::to_string(us), ")"}));
    commands.push_back(joinText({"sudo chown -R \"$(id -un)\" ", shown}));
  }
  // What the bits below deny needs no mend of its own: a folder of ours in mode 0700 may be read,
  // searched and written, so the chown and the chmod above mend it.
  if ((status->st_mode & 07777) != 0700) {
    faults.push_back(joinText({"mode ", modeText(status->st_mode)}));
    findings.push_back(joinText({"its mode is ", modeText(status->st_mode), ", not 0700"}));
    commands.push_back(joinText({"chmod 700 ", shown}));
  }
  if (!openableByUs(*status)) {
    faults.emplace_back("not readable");
    findings.emplace_back(
        "you cannot open it, so neither the browser nor the host can reach what it holds");
  }
  bool readOnlyVolume = false;
  if (!writableByUs(applicationFolder, *status)) {
    faults.emplace_back("not writable");
    findings.push_back(
        "you cannot write to it, so downloads cannot record their progress and fail");
    readOnlyVolume = onReadOnlyMount(applicationFolder);
  }
  check.ok = findings.empty();
  check.details = {applicationFolder};
  if (check.ok) {
    check.summary = "yours, mode 0700, writable";
  } else {
    std::string summary;
    for (const auto& fault : faults) summary.append(joinText({summary.empty() ? "" : ", ", fault}));
    check.summary = summary;
    check.details.insert(check.details.end(), findings.begin(), findings.end());
    // Each command stands on a line of its own, as it is to be typed.
    std::string mend;
    if (!commands.empty())
      mend = commands.size() == 1 ? "run this in Terminal:" : "run these in Terminal:";
    for (const auto& command : commands) mend.append(commandLine(command));
    if (readOnlyVolume)
      mend.append(mend.empty() ? "make sure its volume is not mounted read-only"
                               : "and make sure its volume is not mounted read-only");
    check.mend = mend;
  }
  return check;
}

bool folderKeepsFromRunning(const std::string& applicationFolder, const std::string& path) {
  auto folder = fileStatusIfAny(applicationFolder);
  if (!folder || !S_ISDIR(folder->st_mode)) return false;
  const uid_t us = ::geteuid();
  const bool othersFolder = folder->st_uid != us;
  struct stat status {};
  // Refused on the way: by the folder, or by one inside it that chown -R gives us as well.
  if (::stat(path.c_str(), &status) != 0)
    return errno == EACCES && (othersFolder || !openableByUs(*folder));
  return othersFolder && status.st_uid != us && (status.st_mode & S_IXUSR) != 0;
}

}  // namespace tavolin::cli
