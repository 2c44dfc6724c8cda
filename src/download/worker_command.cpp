#include "download/worker_command.h"

#include <initializer_list>
#include <utility>

#include "base/path.h"

namespace tavolin {

namespace {

// Every count as a whole number: the downloader keeps its estimate as a floating-point number and
// would print it with a fraction. What it does not know stays "NA". The file's name comes last,
// as it may hold spaces.
constexpr char progressTemplate[] =
    "download:DB_PROGRESS %(progress.downloaded_bytes)d %(progress.total_bytes)d "
    "%(progress.total_bytes_estimate)d %(progress.fragment_index)d %(progress.fragment_count)d "
    "%(progress.filename)s";

}  // namespace

std::vector<std::string> downloaderArguments(std::vector<std::string> shared,
                                             const std::string& ffmpegPath,
                                             const message& request) {
  std::vector<std::string> arguments = std::move(shared);
  const auto add = [&](std::initializer_list<const char*> items) {
    for (const char* item : items) arguments.emplace_back(item);
  };
  arguments.emplace_back("--ffmpeg-location");
  arguments.push_back(parentPath(ffmpegPath));
  add({"--newline", "--progress", "--progress-template", progressTemplate, "--output",
       "video.%(ext)s"});
  if (request.Kind == "video-only") {
    add({"--format", "bestvideo/best"});
  } else {
    add({"--merge-output-format", "mp4/webm/mkv", "--recode-video", "mp4", "--postprocessor-args",
         "VideoConvertor+ffmpeg_o:-c:v h264_videotoolbox -allow_sw 1 -c:a aac"});
  }
  arguments.emplace_back("--");
  arguments.push_back(request.URL);
  return arguments;
}

}  // namespace tavolin
