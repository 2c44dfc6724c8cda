#include "download/progress_line.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/fields.h"

namespace tavolin {

std::int64_t parseCount(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return 0;
  // The magnitude, stopping at the one limit it can reach: 2^63 - 1, or 2^63 when negative.
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + negative;
  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!beyond && magnitude > (limit - digit) / 10) beyond = true;
    if (!beyond) magnitude = magnitude * 10 + digit;
  }
  if (beyond) magnitude = limit;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // -2^63 has no positive counterpart; form it without overflowing.
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

void applyProgressLine(std::string_view line, downloadStatus& running) {
  std::string_view fields[5];
  std::size_t count = 0;
  std::string_view rest = line;
  while (count < 5) {
    const FirstField next = firstField(rest);
    if (next.field.empty()) break;
    fields[count++] = next.field;
    rest.remove_prefix(static_cast<std::size_t>(next.field.data() - rest.data()) +
                       next.field.size());
  }
  if (count != 4) return;

  const std::int64_t downloaded = parseCount(fields[1]);
  std::int64_t total = parseCount(fields[2]);
  if (total < 1) total = parseCount(fields[3]);
  running.DownloadedBytes = downloaded;
  running.TotalBytes = total;
  if (total >= 1)
    running.Progress =
        std::min(100.0, static_cast<double>(downloaded) * 100.0 / static_cast<double>(total));
}

}  // namespace tavolin
