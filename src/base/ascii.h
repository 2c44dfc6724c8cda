#pragma once

// ASCII letter case, for the names (schemes, hosts) that compare without it.

#include <string>
#include <string_view>

namespace tavolin {

inline char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// text with its ASCII capitals made small; every other byte stays as it is.
inline std::string lowerASCII(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowerASCII(c);
  return lower;
}

}  // namespace tavolin
