// The downloader's standard output: cut into lines, the progress lines handed on and their
// counts taken into the running status. Besides never crashing: a count field reads as the
// standard library reads a decimal integer, clamped; a line that is not four fields changes
// nothing; and only progress lines, no longer than the kept bytes, come through the queue.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fields.h"
#include "download/progress_line.h"
#include "download/worker_output.h"
#include "jobs/download_status.h"

namespace {

// parseCount by the contract: an optional sign, then decimal digits only, else 0.
void checkCount(std::string_view field) {
  const std::int64_t got = tavolin::parseCount(field);
  if (tavolin::parseCount(std::to_string(got)) != got) std::abort();

  std::string_view digits = field;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  bool decimal = !digits.empty();
  for (char c : digits) decimal = decimal && c >= '0' && c <= '9';
  if (!decimal) {
    if (got != 0) std::abort();
    return;
  }
  const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  std::int64_t expected = 0;
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), expected);
  if (error == std::errc::result_out_of_range)
    expected = negative ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
  else if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
    std::abort();
  if (got != expected) std::abort();
}

// Applies line to a status with marked values and checks what changed.
void checkLine(std::string_view line) {
  std::string_view fields[5];
  std::size_t count = 0;
  for (std::string_view rest = line; count < 5;) {
    const tavolin::FirstField next = tavolin::firstField(rest);
    if (next.field.empty()) break;
    fields[count++] = next.field;
    rest.remove_prefix(static_cast<std::size_t>(next.field.data() - rest.data()) +
                       next.field.size());
  }
  for (std::size_t i = 0; i < count; ++i) checkCount(fields[i]);

  tavolin::downloadStatus status;
  status.DownloadedBytes = 3;
  status.TotalBytes = 7;
  status.Progress = -2.5;
  tavolin::applyProgressLine(line, status);
  if (count != 4) {
    if (status.DownloadedBytes != 3 || status.TotalBytes != 7 || status.Progress != -2.5)
      std::abort();
    return;
  }
  if (status.DownloadedBytes != tavolin::parseCount(fields[1])) std::abort();
  const std::int64_t third = tavolin::parseCount(fields[2]);
  const std::int64_t total = third >= 1 ? third : tavolin::parseCount(fields[3]);
  if (status.TotalBytes != total) std::abort();
  if (total < 1) {
    if (status.Progress != -2.5) std::abort();
  } else if (!(status.Progress <= 100) ||
             (status.DownloadedBytes >= 0 && status.DownloadedBytes <= total &&
              status.Progress < 0)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkLine(bytes);

  // As the worker takes the output: in pieces, the queue emptied after each. The piece size
  // comes from the input, so lines are cut in every place.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
  tavolin::ProgressQueue queue;
  tavolin::OutputLines lines(queue);
  std::string line;
  tavolin::downloadStatus running;
  const auto takeLine = [&] {
    if (!queue.take(line)) return;
    if (!tavolin::isProgressLine(line) || line.size() > tavolin::maxKeptLineBytes ||
        bytes.find(line) == std::string_view::npos)
      std::abort();
    tavolin::applyProgressLine(line, running);
  };
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::string_view next = rest.substr(0, piece);
    lines.feed(next);
    rest.remove_prefix(next.size());
    takeLine();
  }
  lines.end();
  takeLine();
  if (queue.take(line) || !queue.closed()) std::abort();
  return 0;
}
