#include "base/url.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavolin {
namespace {

// Character classes, one bit each, looked up by byte. Bytes of 0x80 and above, space and the
// control characters belong to none of them.
enum : std::uint8_t {
  alpha = 1 << 0,
  digit = 1 << 1,
  hexDigit = 1 << 2,
  unreserved = 1 << 3,  // ALPHA / DIGIT / "-" / "." / "_" / "~"
  subDelim = 1 << 4,    // "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
  schemeChar = 1 << 5,  // ALPHA / DIGIT / "+" / "-" / "."
  // The printable ASCII that browsers leave raw in some path, query or fragment (the WHATWG
  // serializers differ from part to part and from one another): all of it but space, '"', "<"
  // and ">", which they escape everywhere.
  browserChar = 1 << 6,
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= alpha | unreserved | schemeChar;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= alpha | unreserved | schemeChar;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= digit | hexDigit | unreserved | schemeChar;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= hexDigit;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= hexDigit;
  for (unsigned char c : std::string_view("-._~")) classes[c] |= unreserved;
  for (unsigned char c : std::string_view("!$&'()*+,;=")) classes[c] |= subDelim;
  for (unsigned char c : std::string_view("+-.")) classes[c] |= schemeChar;
  for (int c = '!'; c <= '~'; ++c) classes[c] |= browserChar;
  for (unsigned char c : std::string_view("\"<>"))
    classes[c] &= static_cast<std::uint8_t>(~browserChar);
  return classes;
}

constexpr std::array<std::uint8_t, 256> classes = makeClasses();

bool is(char c, std::uint8_t mask) {
  return (classes[static_cast<unsigned char>(c)] & mask) != 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;  // callers have checked hexDigit
}

// A character that may stand in userinfo or an IPvFuture literal besides "%" escapes: unreserved,
// sub-delims and the ones in `extra`.
bool allowed(char c, std::string_view extra) {
  return is(c, unreserved | subDelim) || extra.find(c) != std::string_view::npos;
}

// Checks user information: allowed characters and whole "%" HEXDIG HEXDIG escapes.
Error checkUserInfo(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !is(text[i + 1], hexDigit) || !is(text[i + 2], hexDigit)) {
        return Error("malformed URL: bad percent escape in the user information");
      }
      i += 2;
    } else if (!allowed(text[i], ":")) {
      return Error("malformed URL: character not allowed in the user information");
    }
  }
  return Error::none();
}

// Checks a path, query or fragment as browsers write it. Printable ASCII but space, '"', "<" and
// ">"; a "%" whether or not an escape follows; bytes of 0x80 and above (internationalized URLs as
// pages and downloaders may write them) except the C1 control characters in UTF-8. A backslash
// may not stand in the path: browsers read it there as "/", never write it, and a text holding
// one would not mean to them what it means here.
enum class Backslash { refused, allowed };

Error checkPart(std::string_view text, const char* part, Backslash backslash) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
          static_cast<unsigned char>(text[i + 1]) >= 0x80) {
        return Error(std::string("malformed URL: control character in the ") + part);
      }
    } else if (!is(text[i], browserChar) || (c == '\\' && backslash == Backslash::refused)) {
      return Error(std::string("malformed URL: character not allowed in the ") + part);
    }
  }
  return Error::none();
}

// Decodes the "%" HEXDIG HEXDIG escapes of a text; a "%" that starts no escape stays as it is.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is(text[i + 1], hexDigit) &&
        is(text[i + 2], hexDigit)) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool isIPv4(std::string_view text) {
  std::size_t i = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    int value = 0;
    while (i < text.size() && is(text[i], digit) && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const std::size_t length = i - start;
    if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return false;
  }
  return i == text.size();
}

// IPv6address of RFC 3986: eight groups of one to four hex digits, or fewer around one "::",
// the last two groups possibly written as an IPv4 address. No zone identifier.
bool isIPv6(std::string_view text) {
  std::size_t i = 0;
  int groups = 0;
  bool compressed = false;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == text.size()) return true;
  }
  while (groups <= 8) {
    const std::size_t start = i;
    while (i < text.size() && is(text[i], hexDigit) && i - start < 5) ++i;
    if (i < text.size() && text[i] == '.') {
      if (!isIPv4(text.substr(start))) return false;
      groups += 2;
      break;
    }
    if (i == start || i - start > 4) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a single ":" at the end
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view text) {
  if (text.empty() || (text[0] != 'v' && text[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < text.size() && is(text[i], hexDigit)) ++i;
  if (i == 1 || i >= text.size() || text[i] != '.') return false;
  ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!allowed(text[i], ":")) return false;
  }
  return true;
}

Error checkPort(std::string_view port) {
  for (char c : port) {
    if (!is(c, digit)) return Error("malformed URL: the port is not a number");
  }
  return Error::none();
}

// authority = [ userinfo "@" ] host [ ":" port ]
Error parseAuthority(std::string_view authority, ParsedURL& url) {
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    url.hasUserInfo = true;
    if (Error e = checkUserInfo(authority.substr(0, at))) return e;
    authority.remove_prefix(at + 1);
  }
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error("malformed URL: unclosed IP literal");
    const std::string_view literal = authority.substr(1, close - 1);
    if (!isIPv6(literal) && !isIPvFuture(literal)) {
      return Error("malformed URL: bad IP literal");
    }
    url.host = literal;
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority[0] != ':') {
      return Error("malformed URL: text after the IP literal");
    }
  } else {
    const std::size_t colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    // A reg-name of RFC 3986 without escapes: browsers write names in ASCII form and escape
    // nothing in a host that a DNS name can hold; an escaped name would slip past comparisons
    // with host names.
    for (char c : name) {
      if (!is(c, unreserved | subDelim)) {
        return Error("malformed URL: character not allowed in the host");
      }
    }
    url.host = name;
    authority.remove_prefix(name.size());
  }
  if (!authority.empty()) {  // ":" port
    authority.remove_prefix(1);
    if (Error e = checkPort(authority)) return e;
    url.port = authority;
  }
  return Error::none();
}

}  // namespace

Result<ParsedURL> parseURL(std::string_view text) {
  ParsedURL url;

  // scheme ":"
  std::size_t i = 0;
  while (i < text.size() && is(text[i], schemeChar)) ++i;
  if (i == text.size() || text[i] != ':' || i == 0 || !is(text[0], alpha)) {
    return Error("malformed URL: no scheme");
  }
  url.scheme = text.substr(0, i);
  std::string_view rest = text.substr(i + 1);

  // The first "#" starts the fragment, which may hold more of them; the first "?" before it starts
  // the query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (Error e = checkPart(fragment, "fragment", Backslash::allowed)) return e;
    url.fragment = fragment;
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (Error e = checkPart(query, "query", Backslash::allowed)) return e;
    url.query = query;
    rest = rest.substr(0, question);
  }

  // hier-part: "//" authority path-abempty, or a path of its own.
  if (rest.substr(0, 2) == "//") {
    url.hasAuthority = true;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (Error e = parseAuthority(rest.substr(0, slash), url)) return e;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (Error e = checkPart(rest, "path", Backslash::refused)) return e;
  url.path = percentDecode(rest);
  return url;
}

}  // namespace tavolin
