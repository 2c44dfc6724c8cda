// A video's title made into the front of a file name. Besides never crashing: the name is valid
// UTF-8 without control characters, "/", "\" or ":", and does not start with a space or a dot;
// it is "video", or the start of the title as made safe and trimmed that ends where a character
// as a reader sees it ends (a grapheme cluster boundary), with at most 45 code points and no
// room for the next whole character, or, where the first such character alone holds more than
// 45 code points, exactly its first 45.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/grapheme_break.h"
#include "base/utf8.h"
#include "download/download_title.h"

namespace {

constexpr std::size_t maxCodePoints = 45;

// The title made safe and trimmed, told again the plain way: code point by code point.
std::string safeTitle(std::string_view title) {
  std::string safe;
  for (std::size_t pos = 0; pos < title.size();) {
    const tavolin::DecodedRune r = tavolin::decodeRune(title, pos);
    const char32_t c = r.rune;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == ':')
      safe += '_';
    else
      tavolin::appendRune(safe, c);
    pos += r.length;
  }
  const std::size_t begin = safe.find_first_not_of(" .");
  if (begin == std::string::npos) return {};
  return safe.substr(begin, safe.find_last_not_of(" .") + 1 - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view title(reinterpret_cast<const char*>(data), size);
  const std::string name = tavolin::downloadTitle(title);
  if (name.empty() || tavolin::validUtf8Length(name) != name.size() ||
      tavolin::hasControlCharacter(name) || name.find_first_of("/\\:") != std::string::npos)
    std::abort();

  const std::string safe = safeTitle(title);
  if (safe.empty()) {
    if (name != "video") std::abort();
    return 0;
  }
  if (name.front() == ' ' || name.front() == '.' || !safe.starts_with(name)) std::abort();

  // Where the clusters of the safe title end, and how many code points each end leaves before it.
  tavolin::GraphemeBreaks breaks;
  std::size_t codePoints = 0, lastBoundary = 0, firstClusterEnd = 0;
  bool nameEndsCluster = false;
  std::size_t nameCodePoints = 0;
  for (std::size_t pos = 0; pos <= safe.size();) {
    const bool end = pos == safe.size();
    const tavolin::DecodedRune r =
        end ? tavolin::DecodedRune{0, 0} : tavolin::decodeRune(safe, pos);
    const bool boundary = end || breaks.breakBefore(r.rune);
    if (boundary && pos > 0 && firstClusterEnd == 0) firstClusterEnd = codePoints;
    if (boundary && codePoints <= maxCodePoints) lastBoundary = pos;
    if (pos == name.size()) {
      nameEndsCluster = boundary;
      nameCodePoints = codePoints;
    }
    if (end) break;
    pos += r.length;
    ++codePoints;
  }
  if (nameCodePoints > maxCodePoints) std::abort();
  if (firstClusterEnd > maxCodePoints) {
    if (nameCodePoints != maxCodePoints) std::abort();
  } else if (!nameEndsCluster || name.size() != lastBoundary) {
    std::abort();
  }
  return 0;
}
