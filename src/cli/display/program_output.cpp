#include "cli/display/program_output.h"

namespace tavolin::cli {

std::string_view firstLineOf(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string shownLine(std::string_view line, std::size_t maxBytes) {
  std::string shown(line.substr(0, maxBytes));
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace tavolin::cli
