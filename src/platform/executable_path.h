#pragma once

// The path of the running executable as the system reported it when the process started, not
// resolved through symbolic links.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// Remembers the working folder, or the failure to read it. main calls this first, before
// anything can change the working folder.
void rememberStartDirectory();

// The absolute executable path. Fails with "cannot find executable path" when the system reports
// none, and with the failure of rememberStartDirectory when the report is relative and the
// working folder could not be read.
Result<std::string> executablePath();

// report made absolute: unchanged when it begins with "/", otherwise startDirectory + "/" +
// report, where a leading "./" is dropped from a report longer than two characters. No other
// cleaning.
std::string absoluteExecutablePath(std::string_view report, std::string_view startDirectory);

// The decision of executablePath, given the system's report ("" for none) and the remembered
// working folder.
Result<std::string> resolveExecutablePath(std::string_view report,
                                          const Result<std::string>& startDirectory);

// The system's report, "" when there is none. One implementation per system.
std::string systemExecutablePathReport();

}  // namespace tavolin
