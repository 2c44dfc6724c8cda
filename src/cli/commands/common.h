#pragma once

// Pieces every command shares: reporting failures with their exit status, the host command line
// and the origin the host is started with, and folder arguments made absolute.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/command.h"

namespace tavolin::cli {

// Writes "tavolin-nm: <message>" and a pointer to --help on standard error; exitUsage.
int usageError(Context& context, std::string_view message);
// Writes "tavolin-nm: <message>" on standard error and returns status.
int failure(Context& context, std::string_view message, int status);

// The origin the host is started with: the first of the built-in allowed origins.
std::string_view hostOrigin();

// The host command line of --host, or the installed host.
Result<std::vector<std::string>> hostCommandOf(const Context& context, const Arguments& arguments);

// folder made absolute against the working folder (the host is handed absolute paths only).
Result<std::string> absoluteFolder(std::string_view folder);

}  // namespace tavolin::cli
