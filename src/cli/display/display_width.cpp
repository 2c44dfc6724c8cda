#include "cli/display/display_width.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"
#include "cli/display/display_width_table.h"

namespace tavolin::cli {

namespace {

struct Character {
  std::size_t length;  // bytes
  std::size_t width;   // columns
};

Character characterAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, 1};
  const DecodedRune decoded = decodeRune(text, pos);
  if (decoded.length == 1) return {1, 1};  // an invalid byte
  return {decoded.length, codePointWidth(decoded.rune)};
}

}  // namespace

std::size_t codePointWidth(char32_t codePoint) {
  const auto* end = std::end(widthRanges);
  const auto* found =
      std::upper_bound(std::begin(widthRanges), end, codePoint,
                       [](char32_t point, const WidthRange& range) { return point < range.first; });
  if (found == std::begin(widthRanges)) return 1;
  const WidthRange& range = *std::prev(found);
  return codePoint <= range.last ? range.width : 1;
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = characterAt(text, i);
    width += c.width;
    i += c.length;
  }
  return width;
}

std::string fitToWidth(std::string_view text, std::size_t columns) {
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Character c = characterAt(text, i);
    if (used + c.width > room) break;
    used += c.width;
    i += c.length;
  }
  return std::string(text.substr(0, i));
}

std::size_t screenRows(std::string_view text, std::size_t columns) {
  columns = std::max<std::size_t>(columns, 1);
  std::size_t rows = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = characterAt(text, i);
    i += c.length;
    if (c.width == 0) continue;
    if (column > 0 && column + c.width > columns) {
      ++rows;
      column = 0;
    }
    column += c.width;
  }
  return rows;
}

}  // namespace tavolin::cli
