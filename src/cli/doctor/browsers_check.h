#pragma once

// The other Chromium browsers on this computer, and whether the host is registered with each.

#include <string>
#include <string_view>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// Which of the other Chromium browsers are present below homeFolder, and for each whether its
// folder of hosts holds a manifest that passes checkManifest for installedHost. A present browser
// without one is a problem, mended by "tavolin-nm register" with its word, run by the words nm
// ("tavolin-nm", or the installed program's path as one shell word); none present is fine.
Check checkOtherBrowsers(const std::string& homeFolder, const std::string& installedHost,
                         std::string_view nm);

}  // namespace tavolin::cli
