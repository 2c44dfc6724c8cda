#pragma once

// Videos for the tests that run the real yt-dlp and ffmpeg: made by ffmpeg as a web server would
// offer them.

#include <string>

#include "support/process.h"

namespace tavolin::testing {

// seconds of test picture and tone at path, H.264 (at bitrate, such as "2M", when given) and AAC
// with the index in front; whether ffmpeg made it.
inline bool makeTestVideo(const std::string& ffmpeg, const std::string& path, int seconds,
                          const std::string& bitrate = "") {
  const std::string length = std::to_string(seconds);
  ProcessOptions options;
  options.arguments = {"-hide_banner",
                       "-loglevel",
                       "error",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc=size=320x240:rate=25:duration=" + length,
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:duration=" + length,
                       "-c:v",
                       "libx264"};
  if (!bitrate.empty()) options.arguments.insert(options.arguments.end(), {"-b:v", bitrate});
  options.arguments.insert(options.arguments.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac",
                                                     "-shortest", "-movflags", "+faststart", path});
  auto made = runProcess(ffmpeg, options);
  return made.ok() && made.value().exitCode == 0;
}

}  // namespace tavolin::testing
