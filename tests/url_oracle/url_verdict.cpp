// Answers the URL policy for one URL per line of standard input, one line per URL on standard
// output, for the URL oracles (tests/url_oracle):
//
//   accepted <TAB> normalized host <TAB> port <TAB> path <TAB> query <TAB> fragment
//   refused <TAB> the refusal's message
//
// The path (decoded), the query and the fragment are written as lower-case hex of their bytes,
// so that any byte of them survives the line format.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "download/video_url.h"

namespace {

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0xf]);
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    const tavolin::Result<tavolin::ParsedURL> result = tavolin::videoURL(line);
    if (result.ok()) {
      const tavolin::ParsedURL& url = result.value();
      out += "accepted\t" + tavolin::normalizedHost(url) + "\t" + url.port + "\t" + hex(url.path) +
             "\t" + hex(url.query) + "\t" + hex(url.fragment) + "\n";
    } else {
      out += "refused\t" + result.error().message() + "\n";
    }
    if (out.size() > (1 << 16)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out << std::flush;
  return std::cout ? 0 : 1;
}
