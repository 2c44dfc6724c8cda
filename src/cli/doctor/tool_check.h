#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// How long a tool may take to tell its version.
inline constexpr std::chrono::seconds toolVersionLimit{15};

// Why a tool could not tell its version, where the doctor knows a cause beyond the failure.
enum class ToolFault {
  unknown,
  // The system refused the tool's CPU type: an x86-64 tool on an Apple Silicon Mac without
  // Rosetta. macOS's exec fails with EBADARCH, "Bad CPU type in executable", and a shell that
  // tried to run it says "bad CPU type in executable" and ends with status 126.
  needsRosetta,
};

// The cause from what running the tool left: the message of a failed start (empty when the tool
// started), what it printed and its exit status (-1: ended by a signal).
ToolFault toolFault(std::string_view startError, std::string_view output, int exitStatus);

inline constexpr std::string_view rosettaCause =
    "this Mac cannot run the x86-64 tools without Rosetta";
// Installs Rosetta from the command line.
inline constexpr std::string_view rosettaCommand =
    "softwareupdate --install-rosetta --agree-to-license";

// The tool name in the tool folder: present, a regular file, executable by this user, and
// running: it must tell its version (yt-dlp --version, ffmpeg and ffprobe -version) within
// toolVersionLimit, and the first line it prints is reported. Where the tool is missing, the
// problem names what the host would use instead, if anything; where the system refused the
// tool's CPU type, it names Rosetta. A tool that works on an Apple Silicon Mac (hostArchitecture)
// without an arm64 slice stays ok, with what follows from that in its details
// (architectureNotes).
Check checkTool(const std::string& applicationFolder, std::string_view name);

}  // namespace tavolin::cli
