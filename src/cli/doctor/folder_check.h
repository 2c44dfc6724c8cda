#pragma once

#include <string>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// The application folder: present, a folder, owned by this user, mode 0700 as the installer makes
// it, and writable by this user (bits and owner, and not on a read-only mount).
Check checkApplicationFolder(const std::string& applicationFolder);

}  // namespace tavolin::cli
