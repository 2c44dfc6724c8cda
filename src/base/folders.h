#pragma once

#include <string>

#include "base/path.h"

namespace tavolin {

// The application folder: where the job files, the tools and the installed host live.
inline std::string applicationFolderOf(const std::string& homeFolder) {
  return joinPath({homeFolder, "Library", "Application Support", "TavolinVideoDownloader"});
}

// The tool folder: the installed yt-dlp, ffmpeg and ffprobe.
inline std::string toolFolderOf(const std::string& applicationFolder) {
  return joinPath({applicationFolder, "bin"});
}

}  // namespace tavolin
