#pragma once

#include <string_view>

namespace tavolin {

// The start-up patterns. Each matcher carries out its pattern exactly, "^" and "$" anchored at
// the whole text (a trailing newline never matches), "." standing for any character but a line
// feed, in time linear in the text and without recursion.

// ^[0-9a-f]{32}$
bool matchesJobID(std::string_view text);

// ^\.(mp4|mkv|webm|mov|m4v|avi|mpeg|mpg|ts|ogv|wmv|3gp|flv|m2ts)$
bool matchesVideoExt(std::string_view text);

// ^.+_-?[0-9]{1,15}(_[0-9]{8})?$
bool matchesTelegramFolder(std::string_view text);

// ^.*[0-9]{8}-[0-9]{4,}\.[a-z0-9]{2,5}$
bool matchesTelegramFilename(std::string_view text);

// ^[a-z0-9-]+(\.[a-z0-9-]+)*$
bool matchesCookieHost(std::string_view text);

// ^[0-9]{1,24}$
bool matchesNumericVideoID(std::string_view text);

}  // namespace tavolin
