#include "download/prepare_download.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "download/cookie_file.h"
#include "download/video_url.h"

namespace tavolin {

namespace {

// Longer user agents, or ones holding control characters, are left out rather than refused.
constexpr std::size_t userAgentLimit = 512;

bool usableUserAgent(std::string_view userAgent) {
  return !userAgent.empty() && userAgent.size() < userAgentLimit && !hasControlCharacter(userAgent);
}

// The page URL's host in lower case (ASCII letters only), a trailing "." kept: a cookie can
// never belong to such a host.
std::string videoHostOf(const ParsedURL& url) {
  return lowerASCII(url.host);
}

}  // namespace

Result<PreparedDownload> prepareDownload(const std::string& applicationFolder,
                                         const message& request) {
  auto page = videoURL(request.URL);
  if (!page.ok()) return page.error();
  const std::string& referer = request.Referer.empty() ? request.URL : request.Referer;
  if (auto checked = videoURL(referer); !checked.ok()) return checked.error();

  PreparedDownload prepared;
  prepared.arguments = {"--ignore-config", "--no-playlist", "--socket-timeout", "20",
                        "--referer",       referer};
  if (usableUserAgent(request.UserAgent)) {
    prepared.arguments.push_back("--user-agent");
    prepared.arguments.push_back(request.UserAgent);
  }

  const std::vector<siteCookie> none;
  auto cookies = cookieFile(applicationFolder, videoHostOf(page.value()),
                            request.EdgeSiteCookies ? *request.EdgeSiteCookies : none);
  if (!cookies.ok()) return cookies.error();
  if (!cookies.value().empty()) {
    prepared.arguments.push_back("--cookies");
    prepared.arguments.push_back(cookies.value());
    prepared.cookieFile = cookies.take();
  }
  return prepared;
}

}  // namespace tavolin
