#pragma once

// The browser's cookies for the video's site, as a Netscape cookie file for the downloader.

#include <string>
#include <vector>

#include "base/error.h"
#include "wire/message.h"

namespace tavolin {

// Writes cookies to a new file "cookies-<random>" in applicationFolder (which must exist),
// mode 0600, and returns its path; the caller removes it when the downloader is done. Returns
// an empty path, making no file, when cookies is empty. Every cookie must belong to videoHost
// (the page URL's host in lower case), or the whole list is refused with "The browser cookies
// do not match this video source." and no file is made. On a failed write or close the file is
// removed again.
Result<std::string> cookieFile(const std::string& applicationFolder, const std::string& videoHost,
                               const std::vector<siteCookie>& cookies);

}  // namespace tavolin
