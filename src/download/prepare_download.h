#pragma once

// The front of the downloader's command line that resolution and the download worker share.

#include <string>
#include <vector>

#include "base/error.h"
#include "wire/message.h"

namespace tavolin {

struct PreparedDownload {
  std::vector<std::string> arguments;  // fixed options, referer, user agent, cookies
  std::string cookieFile;              // empty when no cookie file was written
};

// Checks the page URL and the referer with videoURL and builds the shared arguments, writing the
// cookie file when the request carries cookies. On failure no cookie file exists. The caller
// owns the cookie file and removes it when the downloader has ended.
Result<PreparedDownload> prepareDownload(const std::string& applicationFolder,
                                         const message& request);

}  // namespace tavolin
