#include "download/progress_line.h"

#include <cstddef>
#include <limits>

#include "base/fields.h"

namespace tavolin {

std::optional<std::int64_t> countField(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  // The magnitude, stopping at the one limit it can reach: 2^63 - 1, or 2^63 when negative.
  const std::uint64_t limit = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + negative;
  std::uint64_t magnitude = 0;
  bool beyond = false;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!beyond && magnitude > (limit - digit) / 10) beyond = true;
    if (!beyond) magnitude = magnitude * 10 + digit;
  }
  if (beyond) magnitude = limit;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // -2^63 has no positive counterpart; form it without overflowing.
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::int64_t parseCount(std::string_view field) {
  return countField(field).value_or(0);
}

std::optional<ProgressReading> readProgressLine(std::string_view line) {
  constexpr std::size_t nameField = 6;
  std::string_view fields[nameField + 1];
  std::size_t count = 0;
  std::string_view rest = line;
  while (count <= nameField) {
    const FirstField next = firstField(rest);
    if (next.field.empty()) break;
    fields[count++] = next.field;
    rest.remove_prefix(static_cast<std::size_t>(next.field.data() - rest.data()) +
                       next.field.size());
  }
  if (count != 4 && count < nameField) return std::nullopt;

  ProgressReading reading;
  reading.downloaded = parseCount(fields[1]);
  reading.total = parseCount(fields[2]);
  reading.estimate = parseCount(fields[3]);
  if (count == 4) return reading;
  reading.fragmentsDone = countField(fields[4]);
  reading.fragments = countField(fields[5]);
  if (count > nameField) {
    // The name runs to the end of its last field: what follows that is white space only.
    std::string_view name =
        line.substr(static_cast<std::size_t>(fields[nameField].data() - line.data()));
    std::size_t end = fields[nameField].size();
    for (std::string_view tail = name.substr(end);;) {
      const FirstField next = firstField(tail);
      if (next.field.empty()) break;
      end = static_cast<std::size_t>(next.field.data() - name.data()) + next.field.size();
      tail = name.substr(end);
    }
    reading.file = name.substr(0, end);
  }
  return reading;
}

}  // namespace tavolin
