#include "download/download_title.h"

#include <cstddef>

#include "base/grapheme_break.h"
#include "base/utf8.h"

namespace tavolin {

namespace {

constexpr std::size_t maxTitleCharacters = 45;

bool replacedInName(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == ':';
}

bool trimmed(char c) {
  return c == ' ' || c == '.';
}

}  // namespace

std::string downloadTitle(std::string_view title) {
  std::string safe;
  safe.reserve(title.size());
  for (std::size_t pos = 0; pos < title.size();) {
    const DecodedRune r = decodeRune(title, pos);
    if (replacedInName(r.rune))
      safe.push_back('_');
    else if (r.length == 1 && r.rune == replacementCharacter)
      appendRune(safe, replacementCharacter);
    else
      safe.append(title.substr(pos, r.length));
    pos += r.length;
  }

  // Spaces and dots are single bytes, so trimming bytes trims characters.
  std::size_t begin = 0, end = safe.size();
  while (begin < end && trimmed(safe[begin])) ++begin;
  while (end > begin && trimmed(safe[end - 1])) --end;
  if (begin == end) return "video";

  // Cut after the last whole cluster within 45 code points; safe is valid UTF-8 now. A first
  // cluster longer than that (a letter under dozens of marks) is cut after its 45th code point:
  // it still starts with what it shows.
  const std::string_view kept = std::string_view(safe).substr(begin, end - begin);
  std::size_t cut = begin + wholeClustersWithin(kept, maxTitleCharacters);
  if (cut == begin) {
    for (std::size_t count = 0; cut < end && count < maxTitleCharacters; ++count)
      cut += decodeRune(safe, cut).length;
  }
  return safe.substr(begin, cut - begin);
}

}  // namespace tavolin
