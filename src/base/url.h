#pragma once

// URLs split by the generic syntax of RFC 3986, scheme ":" ["//" authority] path ["?" query]
// ["#" fragment], taking path, query and fragment as browsers serialize them (the WHATWG URL
// Standard), which leaves more characters raw than RFC 3986 allows. Nothing is repaired: a text
// that does not fit does not parse.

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
  std::string path;           // percent-decoded; a "%" that starts no escape stays as it is
  std::string query;          // as written, without the "?"
  std::string fragment;       // as written, without the first "#"
};

// Parses text as an absolute URL. Fails on control characters (C1 ones in UTF-8 included), on
// space, '"', "<" and ">" anywhere, and on a backslash before the query; in the authority on
// anything RFC 3986 does not allow there, with no escape and no byte of 0x80 and above in the
// host. The path, query and fragment take any other printable ASCII (such as "[ ] { } | ^ `"),
// bytes of 0x80 and above, a "%" not followed by two hex digits, and the fragment more "#".
Result<ParsedURL> parseURL(std::string_view text);

}  // namespace tavolin
