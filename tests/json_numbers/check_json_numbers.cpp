// Checks the JSON writer's numbers against Go's encoding/json, byte for byte. Reads the lines
// go_json_numbers.go writes, "<16 hexadecimal bits of a double> <Go's JSON or error>", prints the
// first mismatches and their count, and fails on any mismatch, malformed line, or a file with
// fewer lines than asked for.
//
// Usage: check-json-numbers FILE [MINIMUM_LINES]

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.h"

namespace {

constexpr int shownMismatches = 20;

bool parseBits(std::string_view text, std::uint64_t& bits) {
  if (text.size() != 16) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [MINIMUM_LINES]\n", argv[0]);
    return 2;
  }
  long long minimumLines = 1;
  if (argc == 3) minimumLines = std::stoll(argv[2]);
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }

  long long lines = 0;
  long long mismatches = 0;
  std::string line;
  std::string encoded;
  while (std::getline(in, line)) {
    ++lines;
    const std::string_view text(line);
    const std::size_t space = text.find(' ');
    std::uint64_t bits = 0;
    if (space == std::string_view::npos || !parseBits(text.substr(0, space), bits)) {
      std::fprintf(stderr, "line %lld is malformed: %s\n", lines, line.c_str());
      return 1;
    }
    const std::string_view expected = text.substr(space + 1);
    const double value = std::bit_cast<double>(bits);
    encoded.clear();
    const tavolin::Error error = tavolin::appendJsonNumber(encoded, value);
    const std::string_view got = error ? std::string_view("error") : std::string_view(encoded);
    if (got == expected) continue;
    if (++mismatches <= shownMismatches)
      std::printf("%.16s (%.17g): writes %.*s, Go writes %.*s\n", line.c_str(), value,
                  static_cast<int>(got.size()), got.data(), static_cast<int>(expected.size()),
                  expected.data());
  }
  if (in.bad()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("%lld values, %lld written differently from Go's encoding/json\n", lines, mismatches);
  if (lines < minimumLines) {
    std::fprintf(stderr, "expected at least %lld values\n", minimumLines);
    return 1;
  }
  return mismatches == 0 ? 0 : 1;
}
