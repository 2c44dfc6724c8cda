#pragma once

// Whether the installed ffmpeg has the encoder that downloads rely on: yt-dlp hands every result
// that is not already MP4 (a WebM, a VP9/Opus merge) to ffmpeg with "-c:v h264_videotoolbox",
// and only an ffmpeg built for macOS with VideoToolbox has that encoder.

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/doctor/check.h"

namespace tavolin::cli {

inline constexpr std::string_view videoToolboxEncoder = "h264_videotoolbox";

// At most this much of "ffmpeg -hide_banner -encoders" is read; ffmpeg 5 and 6 print some 13 to
// 20 KiB.
inline constexpr std::size_t maxEncoderListing = 1 << 20;

// Whether listing, what "ffmpeg -hide_banner -encoders" printed, has a line for the encoder name:
// a line whose first word is a flags column (capital letters and dots, as in
// " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)") and whose second word
// is name, exactly. Words are separated by blanks, tabs and carriage returns; lines end at "\n".
// A listing of maxEncoderListing bytes or more may have been cut: only its first
// maxEncoderListing bytes are read, and its last line counts only when it ends there. Any bytes;
// one pass over them.
bool listsEncoder(std::string_view listing, std::string_view name);

// The check "ffmpeg encoder": the tool folder's ffmpeg, run with -hide_banner -encoders within
// toolVersionLimit, must list videoToolboxEncoder. Where ffmpeg itself does not work (ffmpegWorks
// false: its tool check failed) it is not run, and the check fails as following from that.
Check checkEncoder(const std::string& applicationFolder, bool ffmpegWorks);

}  // namespace tavolin::cli
