// URLs from the browser and from the downloader's output: the parser and the policy gate. Besides
// never crashing, a URL that parses must be made of the pieces it reports, and one that passes
// the gate must be a plain web URL off the refused sites.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/url.h"
#include "download/site_hosts.h"
#include "download/video_url.h"

namespace {

bool withinDomain(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

void checkParsed(std::string_view text, const tavolin::ParsedURL& url) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) std::abort();
  }
  if (url.scheme.empty() || !text.starts_with(url.scheme) || text[url.scheme.size()] != ':')
    std::abort();
  const std::string_view rest = text.substr(url.scheme.size() + 1);
  if (url.hasAuthority != rest.starts_with("//")) std::abort();
  if (!url.hasAuthority && (url.hasUserInfo || !url.host.empty() || !url.port.empty()))
    std::abort();
  for (char c : url.port) {
    if (c < '0' || c > '9') std::abort();
  }
  if (!url.fragment.empty() && !text.ends_with("#" + url.fragment)) std::abort();
  if (!url.query.empty() && text.find("?" + url.query) == std::string_view::npos) std::abort();
}

bool sameURL(const tavolin::ParsedURL& a, const tavolin::ParsedURL& b) {
  return a.scheme == b.scheme && a.hasAuthority == b.hasAuthority &&
         a.hasUserInfo == b.hasUserInfo && a.host == b.host && a.port == b.port &&
         a.path == b.path && a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto parsed = tavolin::parseURL(text);
  if (parsed.ok()) checkParsed(text, parsed.value());

  const auto video = tavolin::videoURL(text);
  if (!video.ok()) {
    const std::string& message = video.error().message();
    if (message != "Only HTTP and HTTPS video URLs are supported." &&
        message != "YouTube downloads are unavailable." &&
        message != "Use the Telegram download button for this video.")
      std::abort();
    return 0;
  }
  const tavolin::ParsedURL& url = video.value();
  if (!parsed.ok() || !sameURL(url, parsed.value())) std::abort();
  const std::string scheme = tavolin::lowerASCII(url.scheme);
  if ((scheme != "http" && scheme != "https") || url.host.empty() || url.hasUserInfo) std::abort();
  const std::string host = tavolin::normalizedHost(url);
  for (std::string_view domain : tavolin::refusedVideoDomains) {
    if (withinDomain(host, domain)) std::abort();
  }
  if (host == tavolin::telegramWebHost && url.path.starts_with("/k/stream/")) std::abort();
  return 0;
}
