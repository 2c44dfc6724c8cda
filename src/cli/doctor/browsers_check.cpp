#include "cli/doctor/browsers_check.h"

#include <vector>

#include "cli/browsers.h"
#include "cli/doctor/manifest_check.h"
#include "cli/text.h"
#include "install/manifest_places.h"
#include "platform/file.h"

namespace tavolin::cli {

Check checkOtherBrowsers(const std::string& homeFolder, const std::string& installedHost,
                         std::string_view nm) {
  Check check;
  check.name = "other Chromium browsers";
  std::size_t present = 0;
  std::vector<std::string> unregistered;  // their words
  for (const auto& browser : otherBrowsers) {
    if (!browserPresent(homeFolder, browser)) continue;
    ++present;
    const std::string path = manifestPath(homeFolder, browser.place);
    if (!fileStatusIfAny(path)) {
      unregistered.emplace_back(browser.word);
      check.details.push_back(
          joinText({browser.place.browser, ": not registered, there is no ", path}));
      continue;
    }
    const Check manifest = checkManifest(homeFolder, browser.place, installedHost).check;
    if (manifest.ok) {
      check.details.push_back(joinText({browser.place.browser, ": registered, ", path}));
    } else {
      unregistered.emplace_back(browser.word);
      check.details.push_back(joinText(
          {browser.place.browser, ": ", manifest.summary, ": ", joinFindings(manifest.details)}));
    }
  }

  if (present == 0) {
    check.summary = "none present";
    return check;
  }
  check.ok = unregistered.empty();
  check.summary =
      joinText({std::to_string(present), " present, ",
                check.ok ? "all with the host"
                         : joinText({std::to_string(unregistered.size()), " without the host"})});
  if (!check.ok) {
    std::string command = joinText({nm, " register"});
    for (const auto& word : unregistered) command.append(joinText({" ", word}));
    check.mend = joinText({"run this in Terminal:", commandLine(command)});
  }
  return check;
}

}  // namespace tavolin::cli
