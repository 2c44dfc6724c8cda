#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// How long a tool may take to tell its version.
inline constexpr std::chrono::seconds toolVersionLimit{15};

// The tool name in the tool folder: present, a regular file, executable by this user, and
// running: it must tell its version (yt-dlp --version, ffmpeg and ffprobe -version) within
// toolVersionLimit, and the first line it prints is reported. Where the tool is missing, the
// problem names what the host would use instead, if anything.
Check checkTool(const std::string& applicationFolder, std::string_view name);

}  // namespace tavolin::cli
