#pragma once

// The one gate for URLs handed to the downloader or returned to the browser.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace tavolin {

// Accepts plain web URLs (http, https, any letter case) with a host and no user information;
// refuses YouTube and its sub-domains, and the Telegram web client's stream URLs. The error is
// one of "Only HTTP and HTTPS video URLs are supported.", "YouTube downloads are unavailable."
// and "Use the Telegram download button for this video.".
Result<ParsedURL> videoURL(std::string_view text);

// The URL's host in lower case with one trailing "." removed.
std::string normalizedHost(const ParsedURL& url);

}  // namespace tavolin
