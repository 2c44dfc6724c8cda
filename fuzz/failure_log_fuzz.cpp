// The downloader's standard error, kept and made into a job's failure log. The input is the
// secrets, one a line, up to a line "--", then the error output, fed to the tail in pieces as a
// pipe delivers it. Besides never crashing: the tail keeps the stream's end; no secret stands in
// any line of the log outside the text that hides one; no line is blank or holds a line end; the
// log stays within its bound, and reads back as written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "download/output_tail.h"
#include "jobs/failure_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> secrets;
  // As the cookie file accepts them: no control characters, so no line end.
  const auto acceptable = [](std::string_view value) {
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7f) return false;
    return true;
  };
  for (std::size_t end = input.find('\n'); end != std::string_view::npos; end = input.find('\n')) {
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end + 1);
    if (line == "--") break;
    if (acceptable(line)) secrets.emplace_back(line);
  }

  // A small tail, so that short inputs are cut too; pieces of a size the input's end chooses.
  tavolin::OutputTail tail(512);
  const std::size_t piece = input.empty() ? 1 : 1 + static_cast<unsigned char>(input.back()) % 97;
  for (std::size_t at = 0; at < input.size(); at += piece) tail.feed(input.substr(at, piece));
  const std::string kept = tail.text();
  if (kept.size() > 512 || tail.cut() != (input.size() > 512) ||
      std::string_view(input).substr(input.size() - kept.size()) != kept)
    std::abort();

  const auto lines = tavolin::failureLogLines(kept, tail.cut(), "the reason", secrets);
  std::size_t bytes = 0;
  for (const auto& line : lines) {
    bytes += line.size() + 1;
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos ||
        line.find_first_not_of(" \t") == std::string::npos)
      std::abort();
    // Outside the text that stands in for them: a secret may be part of that text.
    std::string outside = line;
    const std::string_view hidden = tavolin::hiddenSecret;
    for (std::size_t at = outside.find(hidden); at != std::string::npos;
         at = outside.find(hidden, at + 1))
      outside.replace(at, hidden.size(), "\n");
    for (const auto& secret : secrets)
      if (!secret.empty() && outside.find(secret) != std::string::npos) std::abort();
  }
  if (bytes > tavolin::maxFailureLogBytes) std::abort();
  if (!secrets.empty() || lines.empty()) return 0;
  // Without secrets the reason stands last as it was given.
  if (lines.back() != "the reason") std::abort();
  return 0;
}
