#pragma once

#include <string>
#include <string_view>

namespace tavolin {

// The front of a downloaded file's name made from the video's title: control characters of the
// Latin-1 range and "/", "\" and ":" become "_", spaces and dots are trimmed from both ends, and
// of the rest the longest start that ends between two characters as a reader sees them (extended
// grapheme clusters, base/grapheme_break.h) and holds at most 45 code points is kept; the cut is
// not trimmed again. Where the first such character alone holds more, its first 45 code points are
// kept. "video" when nothing is left. Bytes that are not valid UTF-8 become U+FFFD, one code point
// each.
std::string downloadTitle(std::string_view title);

}  // namespace tavolin
