#include "base/grapheme_break.h"

#include <algorithm>
#include <iterator>

#include "base/grapheme_break_table.h"
#include "base/utf8.h"

namespace tavolin {

namespace {

constexpr char32_t hangulFirst = 0xAC00, hangulLast = 0xD7A3;
constexpr char32_t hangulTrailingCount = 28;  // a syllable without a trailing jamo, then 27 with

using C = GraphemeClass;

GraphemeClass classOf(char32_t codePoint) {
  if (codePoint >= hangulFirst && codePoint <= hangulLast)
    return (codePoint - hangulFirst) % hangulTrailingCount == 0 ? C::lv : C::lvt;
  const auto* end = std::end(graphemeRanges);
  const auto* found = std::upper_bound(
      std::begin(graphemeRanges), end, codePoint,
      [](char32_t point, const GraphemeRange& range) { return point < range.first; });
  if (found == std::begin(graphemeRanges)) return C::other;
  const GraphemeRange& range = *std::prev(found);
  return codePoint <= range.last ? range.value : C::other;
}

bool breaksLine(C c) {
  return c == C::control || c == C::cr || c == C::lf;
}

// The rules GB3 to GB999 between two code points; previous is the one before, and the flags say
// what the text ends in up to it.
bool breakBetween(C previous, C next, bool pictographJoined, bool oddRegionalIndicators) {
  // GB3 to GB5: CR LF stays whole; other line breaks and controls stand alone.
  if (previous == C::cr && next == C::lf) return false;
  if (breaksLine(previous) || breaksLine(next)) return true;
  // GB6 to GB8: Hangul syllables of jamo.
  if (previous == C::l && (next == C::l || next == C::v || next == C::lv || next == C::lvt))
    return false;
  if ((previous == C::lv || previous == C::v) && (next == C::v || next == C::t)) return false;
  if ((previous == C::lvt || previous == C::t) && next == C::t) return false;
  // GB9, GB9a, GB9b: marks and joiners stay with what they follow; prepended marks with what
  // follows them.
  if (next == C::extend || next == C::zwj || next == C::spacingMark) return false;
  if (previous == C::prepend) return false;
  // GB11: an emoji joined to the one before.
  if (pictographJoined && next == C::extendedPictographic) return false;
  // GB12, GB13: regional indicators in pairs, each a flag.
  if (previous == C::regionalIndicator && next == C::regionalIndicator)
    return !oddRegionalIndicators;
  // GB999
  return true;
}

}  // namespace

bool GraphemeBreaks::breakBefore(char32_t c) {
  const C next = classOf(c);
  const bool boundary =
      !started_ || breakBetween(previous_, next, pictographJoined_, oddRegionalIndicators_);
  started_ = true;
  pictographJoined_ = pictographExtended_ && next == C::zwj;
  pictographExtended_ =
      next == C::extendedPictographic || (pictographExtended_ && next == C::extend);
  oddRegionalIndicators_ = next == C::regionalIndicator && !oddRegionalIndicators_;
  previous_ = next;
  return boundary;
}

std::size_t wholeClustersWithin(std::string_view text, std::size_t maxCodePoints) {
  GraphemeBreaks breaks;
  std::size_t kept = 0;
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size(); ++count) {
    const DecodedRune r = decodeRune(text, pos);
    if (breaks.breakBefore(r.rune)) kept = pos;
    if (count == maxCodePoints) return kept;
    pos += r.length;
  }
  return pos;
}

}  // namespace tavolin
