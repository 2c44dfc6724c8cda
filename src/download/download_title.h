#pragma once

#include <string>
#include <string_view>

namespace tavolin {

// The front of a downloaded file's name made from the video's title: control characters of the
// Latin-1 range and "/", "\" and ":" become "_", spaces and dots are trimmed from both ends, and
// at most the first 45 characters are kept (the cut is not trimmed again). "video" when nothing
// is left. Bytes that are not valid UTF-8 become U+FFFD, one character each.
std::string downloadTitle(std::string_view title);

}  // namespace tavolin
