#pragma once

// URLs split by the generic syntax of RFC 3986, scheme ":" ["//" authority] path ["?" query]
// ["#" fragment], and nothing repaired: a text that does not fit the syntax does not parse.

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

struct ParsedURL {
  std::string scheme;         // as written (letter case kept)
  bool hasAuthority = false;  // "//" followed the scheme
  bool hasUserInfo = false;   // the authority holds an "@", whatever stands before it
  std::string host;           // as written, without the brackets of an IP literal and the port
  std::string port;           // digits after the host's ":"; empty when none
  std::string path;           // percent-decoded
  std::string query;          // as written, without the "?"
  std::string fragment;       // as written, without the "#"
};

// Parses text as an absolute URL. Fails on anything the generic syntax does not allow, on a
// malformed percent escape, and on control characters.
Result<ParsedURL> parseURL(std::string_view text);

}  // namespace tavolin
