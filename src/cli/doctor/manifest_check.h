#pragma once

// The host manifest of one browser, checked the way the browser reads it.

#include <string>
#include <vector>

#include "cli/doctor/check.h"
#include "install/manifest_places.h"

namespace tavolin::cli {

struct ManifestFindings {
  Check check;
  std::vector<std::string> origins;  // "allowed_origins" as listed, when the manifest was read
  std::vector<std::string> refusedOrigins;  // of them, those the host was not built for
  // The manifest's one fault: the installed host, which it names, is no file this user can run.
  bool installedHostOnly = false;
};

// The manifest of place below homeFolder: a regular file of well-formed JSON, an object whose
// "name" is the file's name without ".json", whose "path" is absolute and names an existing
// regular file this user may execute, which is installedHost, whose "type" is "stdio" and whose
// "allowed_origins" are the host's built-in origins. Member names are compared exactly, as the
// browser compares them. Each fault is told with what the browser then shows: the browser finds
// no host through a manifest it cannot use, or one whose "path" does not exist; it tries to start
// a "path" that exists; it refuses an extension the manifest does not list.
ManifestFindings checkManifest(const std::string& homeFolder, const BrowserHostFolder& place,
                               const std::string& installedHost);

// The manifest's path below homeFolder.
std::string manifestPath(const std::string& homeFolder, const BrowserHostFolder& place);

}  // namespace tavolin::cli
