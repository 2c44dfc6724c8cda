#pragma once

// The downloader's command line in the download worker.

#include <string>
#include <vector>

#include "wire/message.h"

namespace tavolin {

// The arguments after the program: the shared ones from prepareDownload, the folder of ffmpeg,
// the progress template, the output name, the format choice for Kind "video-only" or the merge
// and re-encoding for any other Kind, and last "--" and the request's URL.
std::vector<std::string> downloaderArguments(std::vector<std::string> shared,
                                             const std::string& ffmpegPath, const message& request);

}  // namespace tavolin
