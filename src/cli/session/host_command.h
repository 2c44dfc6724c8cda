#pragma once

// Which program tavolin-nm starts as the host, and with which arguments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolin::cli {

// The installed host: <application folder>/tavolin-host.
std::string installedHostPath(const std::string& homeFolder);

// line split into words as a shell splits a simple command: blanks separate words; single quotes
// keep everything up to the next single quote; double quotes keep everything up to the next
// unescaped double quote, where a backslash escapes only '"', '\', '$' and '`'; elsewhere a
// backslash keeps the next character. Fails on an unclosed quote, a trailing backslash, or a
// line without words.
Result<std::vector<std::string>> splitCommandLine(std::string_view line);

// The host command line without the origin: the words of given (--host), or else the installed
// host of homeFolder. A first word without "/" is looked up on PATH, as a shell would. Fails
// where the installed host is missing ("the host is not installed: ..."), and where the whole of
// given is a program but its words are not (a path with a space or a quote left unquoted: the
// first word names nothing, or the value cannot be split), saying how to quote it.
Result<std::vector<std::string>> hostCommand(const std::optional<std::string>& given,
                                             const std::string& homeFolder);

}  // namespace tavolin::cli
