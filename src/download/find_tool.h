#pragma once

// Finding the outside programs yt-dlp, ffmpeg and ffprobe.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// The absolute path of the program name: from the tool folder the installer filled, else from
// "/opt/homebrew/bin", else from "/usr/local/bin" (an executable regular file, links followed),
// else from the search path when that gives an absolute path. Looked up anew on every call.
// Fails with "tavolin Video Downloader could not find <name>. Run install.command from the
// complete Mac package.".
Result<std::string> findTool(const std::string& applicationFolder, std::string_view name);

// The same with path, a value of the form PATH has, as the search path in place of the PATH this
// process inherited: what a process with that PATH would find.
Result<std::string> findTool(const std::string& applicationFolder, std::string_view name,
                             std::string_view path);

}  // namespace tavolin
