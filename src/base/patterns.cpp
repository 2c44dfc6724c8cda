#include "base/patterns.h"

#include <array>
#include <cstddef>

namespace tavolin {

// Each matcher below works on bytes. That gives the same answers as matching the UTF-8
// characters: "." is the only atom that can take a non-ASCII character, it takes anything but
// "\n", and a byte below 0x80 is always a character of its own (it can never continue a
// multi-byte sequence), so every split the patterns make falls on a character boundary. An
// invalid byte is one U+FFFD character, which "." takes like any other.

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLowerHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f');
}
bool isLowerAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z');
}

// Length of the run of digits that ends at text.size().
std::size_t trailingDigits(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && isDigit(text[text.size() - 1 - count])) ++count;
  return count;
}

}  // namespace

// ^[0-9a-f]{32}$
bool matchesJobID(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!isLowerHex(c)) return false;
  }
  return true;
}

// ^\.(mp4|mkv|webm|mov|m4v|avi|mpeg|mpg|ts|ogv|wmv|3gp|flv|m2ts)$
bool matchesVideoExt(std::string_view text) {
  static constexpr std::array<std::string_view, 14> extensions = {
      "mp4", "mkv", "webm", "mov", "m4v", "avi", "mpeg",
      "mpg", "ts",  "ogv",  "wmv", "3gp", "flv", "m2ts"};
  if (text.empty() || text.front() != '.') return false;
  const std::string_view rest = text.substr(1);
  for (std::string_view extension : extensions) {
    if (rest == extension) return true;
  }
  return false;
}

// ^.+_-?[0-9]{1,15}(_[0-9]{8})?$
// Every atom excludes "\n", so a text holding one never matches. The optional group never
// changes the answer: a text it takes is X, "_" and eight digits, where X matches the rest of
// the pattern and so is not empty; ".+" can take all of X instead, "_" the "_" and
// "[0-9]{1,15}" the eight digits. What remains is ^.+_-?[0-9]{1,15}$. Its digits end the text
// and follow "_" or "-", neither a digit, so they are exactly the trailing run of digits, which
// must come after "_" or "_-" with at least one character before that.
bool matchesTelegramFolder(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const std::size_t digits = trailingDigits(text);
  if (digits < 1 || digits > 15) return false;
  const std::size_t i = text.size() - digits;  // index just past the separator
  if (i >= 2 && text[i - 1] == '_') return true;
  return i >= 3 && text[i - 1] == '-' && text[i - 2] == '_';
}

// ^.*[0-9]{8}-[0-9]{4,}\.[a-z0-9]{2,5}$
// The extension holds no ".", so the escaped "." is the last one in the text. The digits
// before it follow "-", so they are the whole run of digits ending there. The eight digits
// then sit right before that "-", and ".*" takes whatever is left (no "\n" anywhere).
bool matchesTelegramFilename(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;

  const std::string_view extension = text.substr(dot + 1);
  if (extension.size() < 2 || extension.size() > 5) return false;
  for (char c : extension) {
    if (!isLowerAlnum(c)) return false;
  }

  const std::string_view beforeDot = text.substr(0, dot);
  const std::size_t serial = trailingDigits(beforeDot);
  if (serial < 4) return false;
  const std::size_t dash = beforeDot.size() - serial;  // index just past the "-"
  if (dash < 1 + 8 || beforeDot[dash - 1] != '-') return false;
  for (std::size_t i = dash - 1 - 8; i < dash - 1; ++i) {
    if (!isDigit(beforeDot[i])) return false;
  }
  return true;
}

// ^[a-z0-9-]+(\.[a-z0-9-]+)*$
// Labels of letters, digits and "-" joined by single dots: every character is one of those or
// a ".", and a "." never starts or ends the text nor follows another ".".
bool matchesCookieHost(std::string_view text) {
  char previous = '.';  // as if a "." stood before the text: no leading ".", nor an empty one
  for (char c : text) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!isLowerAlnum(c) && c != '-') {
      return false;
    }
    previous = c;
  }
  return previous != '.';
}

// ^[0-9]{1,24}$
bool matchesNumericVideoID(std::string_view text) {
  if (text.empty() || text.size() > 24) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

}  // namespace tavolin
