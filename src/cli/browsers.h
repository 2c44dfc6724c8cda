#pragma once

// The browsers tavolin-nm registers the host with, by the words that name them on its command
// line, and whether they are on this computer.

#include <optional>
#include <string>
#include <string_view>

#include "install/manifest_places.h"

namespace tavolin::cli {

// The browser that word names: one of the other Chromium browsers, or "chrome" and "edge" for
// the two that install.command registers with.
std::optional<OtherBrowser> browserNamed(std::string_view word);

// Every word browserNamed knows, separated by ", ": the other browsers' in their order, then
// "chrome" and "edge".
std::string browserWords();

// Whether browser is on this computer: its folder below "Library/Application Support" of
// homeFolder exists (a link to a folder counts).
bool browserPresent(const std::string& homeFolder, const OtherBrowser& browser);

}  // namespace tavolin::cli
