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
// host of homeFolder. A first word without "/" is looked up on PATH (tavolin-nm's, as the shell
// that runs it would), not on the PATH the host is then given (host_environment.h). Fails
// where the installed host is missing ("the host is not installed: ...", with the doctor's
// command run by the words nm: "tavolin-nm" or the installed program's path as one shell word),
// and where the whole of given is a program but its words are not (a path with a space or a quote
// left unquoted: the first word names nothing, or the value cannot be split), saying how to quote
// it.
Result<std::vector<std::string>> hostCommand(const std::optional<std::string>& given,
                                             const std::string& homeFolder, std::string_view nm);

// A host command ready to start where the browser starts the host: in the folder that holds it.
struct HostLaunch {
  std::vector<std::string> command;  // with relative words that name files made absolute
  std::string folder;                // the host's folder; empty: none known, the folder inherited
};

// command (from hostCommand) for a start in the host's folder. The host is the last word that
// names an existing regular file (links followed): the program of a plain command, the host
// behind a wrapper such as "valgrind -q ./build/tavolin-host"; its folder is the word up to its
// last "/". Every relative word that names an existing file other than a folder is made absolute
// against workingFolder (tavolin-nm's own, absolute), so that it names the same file after the
// change of folder: workingFolder + "/" + word, a leading "./" dropped, nothing else cleaned. Only
// whole words count: a file named inside a word (in a shell's -c script, in --opt=file) is not
// seen. Without a workingFolder, or where no word names a regular file, command is unchanged and
// the folder empty.
HostLaunch hostLaunch(const std::vector<std::string>& command, std::string_view workingFolder);

}  // namespace tavolin::cli
