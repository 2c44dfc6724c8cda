#include "download/video_url.h"

#include <cstddef>

#include "base/ascii.h"
#include "download/site_hosts.h"

namespace tavolin {
namespace {

constexpr std::string_view notWebMessage = "Only HTTP and HTTPS video URLs are supported.";
constexpr std::string_view youTubeMessage = "YouTube downloads are unavailable.";
constexpr std::string_view telegramMessage = "Use the Telegram download button for this video.";

// The stream URLs of the Telegram web client begin with this path.
constexpr std::string_view telegramStreamPrefix = "/k/stream/";

bool equalsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lower[i]) return false;
  }
  return true;
}

// host is the domain itself or one of its sub-domains.
bool withinDomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::string normalizedHost(const ParsedURL& url) {
  std::string host = lowerASCII(url.host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

Result<ParsedURL> videoURL(std::string_view text) {
  Result<ParsedURL> parsed = parseURL(text);
  if (!parsed.ok()) return Error(std::string(notWebMessage));
  const ParsedURL& url = parsed.value();
  if (url.host.empty() || url.hasUserInfo ||
      !(equalsIgnoringCase(url.scheme, "https") || equalsIgnoringCase(url.scheme, "http"))) {
    return Error(std::string(notWebMessage));
  }
  const std::string host = normalizedHost(url);
  for (std::string_view domain : refusedVideoDomains) {
    if (withinDomain(host, domain)) return Error(std::string(youTubeMessage));
  }
  if (host == telegramWebHost && url.path.starts_with(telegramStreamPrefix)) {
    return Error(std::string(telegramMessage));
  }
  return parsed;
}

}  // namespace tavolin
