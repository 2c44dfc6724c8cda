#include "cli/doctor/folder_check.h"

#include <sys/stat.h>
#include <unistd.h>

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
    check.detail = joinText(
        {applicationFolder, " is missing: there is no installed host → ", notFoundSymptom});
    check.mend = std::string(reinstallMend);
    return check;
  }
  if (!S_ISDIR(status->st_mode)) {
    check.ok = false;
    check.detail = joinText({applicationFolder, " is not a folder → ", notFoundSymptom});
    check.mend = joinText({"move it away, then ", reinstallMend});
    return check;
  }

  std::vector<std::string> findings, mends;
  const uid_t us = ::geteuid();
  if (status->st_uid != us) {
    findings.push_back(joinText({"it belongs to user ", std::to_string(status->st_uid),
                                 ", not to you (user ", std::to_string(us), ")"}));
    mends.push_back(joinText({"sudo chown -R \"$(id -un)\" ", shown}));
  }
  if ((status->st_mode & 07777) != 0700) {
    findings.push_back(joinText({"its mode is ", modeText(status->st_mode), ", not 0700"}));
    mends.push_back(joinText({"chmod 700 ", shown}));
  }
  if (!writableByUs(applicationFolder, *status)) {
    findings.push_back(
        "you cannot write to it, so downloads cannot record their progress and fail");
    if (status->st_uid == us) mends.push_back(joinText({"chmod u+w ", shown}));
    mends.push_back("make sure its volume is not mounted read-only");
  }
  check.ok = findings.empty();
  if (check.ok) {
    check.detail = joinText({applicationFolder, ": yours, mode 0700, writable"});
  } else {
    check.detail = joinText({applicationFolder, ": ", joinFindings(findings)});
    check.mend = joinFindings(mends);
  }
  return check;
}

}  // namespace tavolin::cli
