#pragma once

#include <string>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// The application folder: present, a folder, owned by this user, mode 0700 as the installer makes
// it, and readable, searchable and writable by this user (bits and owner, and not on a read-only
// mount).
Check checkApplicationFolder(const std::string& applicationFolder);

// Whether the application folder alone keeps this user from running path, a program inside it:
// the folder belongs to another user and so does path, whose owner may run it (the folder's mend,
// chown -R, mends both); or path cannot be reached, as this user cannot open the folder, or the
// folder is another user's and so is a folder on the way.
bool folderKeepsFromRunning(const std::string& applicationFolder, const std::string& path);

}  // namespace tavolin::cli
