#pragma once

#include <string>

#include "base/error.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// Reply text for an action name that is not in the table.
inline constexpr const char* unknownActionMessage = "未知操作。";

// Runs the action that request.Action names (compared exactly) and returns its reply, or its
// error. The request is the action's own copy.
Result<response> handle(const std::string& homeFolder, const std::string& applicationFolder,
                        message request);

}  // namespace tavolin
