#pragma once

// The "resolve" action: a media URL that a player can open directly, for the video on a page.

#include <chrono>
#include <string>

#include "base/error.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// How long the downloader may take to print the URL.
inline constexpr std::chrono::seconds resolveTimeLimit{25};

// Runs yt-dlp once in its URL-printing mode for request.URL (a Douyin page referer with a
// numeric VideoID turns into the canonical page URL first) and replies with "url", the first
// URL printed, and "silent", whether more followed. Creates the application folder when
// missing; the cookie file, if any, is gone again on every way out.
Result<response> resolveVideo(const std::string& applicationFolder, const message& request);

}  // namespace tavolin
