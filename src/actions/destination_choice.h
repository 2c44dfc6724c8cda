#pragma once

// The actions that check a destination folder: "validateDirectory" for a typed path and
// "chooseDirectory" for the macOS folder chooser.

#include <string>

#include "base/error.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// {"directory": the checked, cleaned path} for request.Directory; creates nothing.
Result<response> validateDirectory(const std::string& homeFolder, const message& request);

// Shows the folder chooser and answers {"directory": path} for a usable choice, or
// {"cancelled": true} when the user dismissed it.
Result<response> chooseDirectory(const std::string& homeFolder);

}  // namespace tavolin
