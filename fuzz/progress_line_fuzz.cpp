// The downloader's standard output: cut into lines, the progress lines handed on, read, and
// followed into the running status. Besides never crashing: a count field reads as the standard
// library reads a decimal integer, clamped; a line is read when it has 4 fields or 6 and more,
// its name a piece of it that runs to the end of its last field; only progress lines, no longer
// than the kept bytes, come through the queue; and the status shows a progress that never goes
// back and stays below 100, and bytes that are never negative, the total never below the bytes.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fields.h"
#include "download/download_progress.h"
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

// Reads line and checks what it gave against its fields.
void checkLine(std::string_view line) {
  constexpr std::size_t most = 8;
  std::string_view fields[most];
  std::size_t count = 0;
  for (std::string_view rest = line; count < most;) {
    const tavolin::FirstField next = tavolin::firstField(rest);
    if (next.field.empty()) break;
    fields[count++] = next.field;
    rest.remove_prefix(static_cast<std::size_t>(next.field.data() - rest.data()) +
                       next.field.size());
  }
  for (std::size_t i = 0; i < count; ++i) checkCount(fields[i]);

  const auto reading = tavolin::readProgressLine(line);
  if (count != 4 && count < 6) {
    if (reading) std::abort();
    return;
  }
  if (!reading) std::abort();
  if (reading->downloaded != tavolin::parseCount(fields[1]) ||
      reading->total != tavolin::parseCount(fields[2]) ||
      reading->estimate != tavolin::parseCount(fields[3]))
    std::abort();
  if (count == 4) {
    if (reading->fragmentsDone || reading->fragments || !reading->file.empty()) std::abort();
    return;
  }
  if (reading->fragmentsDone != tavolin::countField(fields[4]) ||
      reading->fragments != tavolin::countField(fields[5]))
    std::abort();
  // The name: from the seventh field to the end of the last, a piece of the line itself.
  if (count == 6) {
    if (!reading->file.empty()) std::abort();
    return;
  }
  const char* lastEnd = line.data();
  for (std::string_view rest = line;;) {
    const tavolin::FirstField next = tavolin::firstField(rest);
    if (next.field.empty()) break;
    lastEnd = next.field.data() + next.field.size();
    rest = line.substr(static_cast<std::size_t>(lastEnd - line.data()));
  }
  const std::string_view file = reading->file;
  if (file.data() != fields[6].data() || file.data() + file.size() != lastEnd) std::abort();
}

// What a running status may show, whatever lines came before.
void checkShown(const tavolin::downloadStatus& status, double before) {
  if (!(status.Progress >= before) || !(status.Progress <= tavolin::runningProgressLimit) ||
      status.DownloadedBytes < 0 || status.TotalBytes < 0 ||
      (status.TotalBytes != 0 && status.TotalBytes < status.DownloadedBytes))
    std::abort();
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
  tavolin::DownloadProgress progress;
  tavolin::downloadStatus running;
  const auto takeLine = [&] {
    if (!queue.take(line)) return;
    if (!tavolin::isProgressLine(line) || line.size() > tavolin::maxKeptLineBytes ||
        bytes.find(line) == std::string_view::npos)
      std::abort();
    if (const auto reading = tavolin::readProgressLine(line)) {
      const double before = running.Progress;
      progress.take(*reading);
      progress.report(running);
      checkShown(running, before);
    }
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
