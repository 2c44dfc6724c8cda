#include "cli/display/program_output.h"

#include <algorithm>

#include "base/utf8.h"

namespace tavolin::cli {

std::string_view firstLineOf(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string shownLine(std::string_view line, std::size_t maxBytes) {
  std::string shown;
  shown.reserve(std::min(line.size(), maxBytes));
  for (std::size_t at = 0; at < line.size();) {
    const auto byte = static_cast<unsigned char>(line[at]);
    std::size_t length = 1;
    bool masked = byte < 0x20 || byte == 0x7f;
    if (byte >= 0x80) {
      const DecodedRune decoded = decodeRune(line, at);
      length = decoded.length;
      // An invalid byte decodes alone; a valid U+FFFD takes three.
      masked = length == 1 || (decoded.rune >= 0x80 && decoded.rune <= 0x9f);
    }
    const std::size_t size = masked ? 1 : length;
    if (shown.size() + size > maxBytes) break;
    if (masked) {
      shown += '?';
    } else {
      shown.append(line.substr(at, length));
    }
    at += length;
  }
  return shown;
}

}  // namespace tavolin::cli
