#pragma once

// How a hint names tavolin-nm so that it works when typed into a shell.

#include <sys/stat.h>
#include <string>
#include <string_view>

namespace tavolin::cli {

// text as one shell word: unchanged when it holds only letters, digits and "/._-+:@%,=",
// otherwise between double quotes with ", $, ` and \ escaped by a backslash.
std::string shellWord(std::string_view text);

// The words that run tavolin-nm: "tavolin-nm" when that name on the search path is this very
// program, otherwise the installed program's path (or, when nothing is installed, this program's
// own), as one shell word.
//
// onPath: the file the search path finds for "tavolin-nm", if any; self: this program's file;
// installed and running: the paths of the installed program and of this one; installedExists:
// whether the installed program is there.
std::string nmInvocationOf(const struct stat* onPath, const struct stat* self,
                           std::string_view installed, bool installedExists,
                           std::string_view running);

// nmInvocationOf for this process: its PATH, its executable and the installation below home
// ("" when HOME is unset, which leaves this program's own path).
std::string nmInvocation(const std::string& home);

}  // namespace tavolin::cli
