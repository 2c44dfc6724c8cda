#pragma once

// The environment the browser gives the host. On macOS a browser started from the Dock or the
// Finder inherits launchd's environment, whose PATH is launchdPath; the browser passes it on to
// the host it starts. tavolin-nm starts the host the same way, so that a program the host looks
// up on its search path is the one it finds under the browser, whatever the terminal's PATH.

#include <string>
#include <string_view>
#include <vector>

namespace tavolin::cli {

// The search path launchd gives the processes it starts, and so the browser and its host.
inline constexpr std::string_view launchdPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// current ("NAME=value" entries, ended by a null pointer; null: none) with PATH set to
// launchdPath: the first PATH entry replaced, any later ones dropped, or PATH added at the end
// when there is none. Every other entry is kept as it is, in its place.
std::vector<std::string> hostEnvironment(const char* const* current);

// The same of this process's environment.
std::vector<std::string> hostEnvironment();

}  // namespace tavolin::cli
