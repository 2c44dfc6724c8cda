#pragma once

#include <string>

#include "base/error.h"

namespace tavolin {

// Copies the running executable and the package's tools into the application folder and
// registers the installed host with Google Chrome and Microsoft Edge. Stops at the first failure
// and undoes nothing; running it again renews every file it writes.
Error install(const std::string& homeFolder, const std::string& applicationFolder,
              const std::string& executablePath);

}  // namespace tavolin
