#pragma once

#include <string>

#include "base/path.h"

namespace tavolin {

// The home folder that a value of HOME names (nullptr when HOME is unset): the value itself only
// when it is an absolute path, otherwise "". An empty or relative HOME counts as unset, so that
// nothing is ever written below the working folder.
inline std::string homeFolderOf(const char* home) {
  return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

// The application folder: where the job files, the tools and the installed host live.
inline std::string applicationFolderOf(const std::string& homeFolder) {
  return joinPath({homeFolder, "Library", "Application Support", "TavolinVideoDownloader"});
}

// The tool folder: the installed yt-dlp, ffmpeg and ffprobe.
inline std::string toolFolderOf(const std::string& applicationFolder) {
  return joinPath({applicationFolder, "bin"});
}

}  // namespace tavolin
