#pragma once

// Extended grapheme clusters (Unicode Standard Annex #29, rules GB1 to GB999 of Unicode 15.0):
// what a reader takes for one character, such as a letter with its combining marks, a flag of
// two regional indicators, an emoji with its skin tone, variation selector or the emoji joined
// to it, or a Hangul syllable spelled in jamo. The classes come from the table that
// scripts/unicode/make_grapheme_table.py makes from Unicode's data (base/grapheme_break_table.h).
// Unicode 15.1's rule GB9c, for Indic conjuncts, is not among them: its property is not in the
// data of 15.0, so such a conjunct is two clusters here.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavolin {

enum class GraphemeClass : std::uint8_t;

// The cluster boundaries of a text fed to it code point by code point, from its start; each
// call costs a table search, and the state is a few flags whatever the text.
class GraphemeBreaks {
 public:
  // Whether a cluster boundary lies between the code points fed so far and c, the text's next:
  // always before the first.
  bool breakBefore(char32_t c);

 private:
  bool started_ = false;
  GraphemeClass previous_{};
  bool pictographExtended_ = false;     // the text ends in Extended_Pictographic Extend*
  bool pictographJoined_ = false;       // ... Extended_Pictographic Extend* ZWJ
  bool oddRegionalIndicators_ = false;  // it ends in an odd number of regional indicators
};

// The length in bytes of the longest start of text that ends on a cluster boundary and holds at
// most maxCodePoints code points: 0 when the first cluster holds more. The end of text is a
// boundary. Each byte that is not valid UTF-8 counts as one code point, U+FFFD. Reads no further
// than the code point after the last one kept.
std::size_t wholeClustersWithin(std::string_view text, std::size_t maxCodePoints);

}  // namespace tavolin
