#pragma once

// The host manifest that registers the installed host with a browser.

#include <string>

#include "base/json.h"

namespace tavolin {

// The manifest naming installedHost, the same for every browser: the allowed extension origins,
// the description, the host's name, the path and "stdio", its members in byte order of their
// names.
Json hostManifest(const std::string& installedHost);

}  // namespace tavolin
