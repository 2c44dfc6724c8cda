#include "download/cookie_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/patterns.h"
#include "base/utf8.h"
#include "download/site_hosts.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

constexpr std::string_view mismatch = "The browser cookies do not match this video source.";

// Domain without one leading "." and in lower case (ASCII letters only).
std::string cookieHostOf(std::string_view domain) {
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  return lowerASCII(domain);
}

bool isXCookieDomain(std::string_view host) {
  for (std::string_view domain : xCookieDomains) {
    if (host == domain) return true;
  }
  return false;
}

// videoHost is a sub-domain of host: it ends with "." followed by host.
bool isSubDomainOf(std::string_view videoHost, std::string_view host) {
  return videoHost.size() > host.size() && videoHost.ends_with(host) &&
         videoHost[videoHost.size() - host.size() - 1] == '.';
}

// Truncated toward zero; values beyond the range of int64_t take its nearest end, NaN gives 0.
std::int64_t wholeSeconds(double seconds) {
  constexpr double twoToThe63 = 9223372036854775808.0;
  if (std::isnan(seconds)) return 0;
  if (seconds >= twoToThe63) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -twoToThe63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

void appendDecimal(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Appends the cookie's line, or returns false when the cookie does not belong to videoHost or
// cannot be written as one line.
bool appendCookieLine(std::string& text, std::string_view videoHost, const siteCookie& cookie) {
  const std::string host = cookieHostOf(cookie.Domain);
  if (!matchesCookieHost(host)) return false;
  if (cookie.Path.empty() || cookie.Path.front() != '/') return false;
  if (hasControlCharacter(cookie.Path) || hasControlCharacter(cookie.Name) ||
      hasControlCharacter(cookie.Value))
    return false;
  if (host != videoHost && (cookie.HostOnly || !isSubDomainOf(videoHost, host))) return false;

  const bool forSubDomains = !cookie.HostOnly && isXCookieDomain(host);
  if (forSubDomains) {
    text += '.';
    text += host;
    text += "\tTRUE\t";
  } else {
    text += videoHost;
    text += "\tFALSE\t";
  }
  text += cookie.Path;
  text += cookie.Secure ? "\tTRUE\t" : "\tFALSE\t";
  appendDecimal(text, wholeSeconds(cookie.ExpirationDate));
  text += '\t';
  text += cookie.Name;
  text += '\t';
  text += cookie.Value;
  text += '\n';
  return true;
}

}  // namespace

Result<std::string> cookieFile(const std::string& applicationFolder, const std::string& videoHost,
                               const std::vector<siteCookie>& cookies) {
  if (cookies.empty()) return std::string();

  // Every cookie is checked before anything touches the disk.
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const siteCookie& cookie : cookies) {
    if (!appendCookieLine(text, videoHost, cookie)) return Error(std::string(mismatch));
  }

  auto created = createTemporaryFile(applicationFolder, "cookies-", "", 0600);
  if (!created.ok()) return created.error();
  TemporaryFile& file = created.value();

  // Exactly 0600, whatever the file-creation mask took away.
  if (::fchmod(file.fd.get(), 0600) != 0) {
    Error error = systemError("fchmod", file.path, errno);
    file.fd.reset();
    ::unlink(file.path.c_str());
    return error;
  }

  std::string failures;
  if (Error e = writeAll(file.fd.get(), text, file.path)) failures = e.message();
  if (Error e = file.fd.close(file.path)) {
    if (!failures.empty()) failures += '\n';
    failures += e.message();
  }
  if (!failures.empty()) {
    ::unlink(file.path.c_str());
    return Error(std::move(failures));
  }
  return std::move(file.path);
}

}  // namespace tavolin
