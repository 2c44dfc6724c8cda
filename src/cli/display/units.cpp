#include "cli/display/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tavolin::cli {

namespace {

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

double clampedPercent(double percent) {
  if (!std::isfinite(percent)) return 0;
  return std::clamp(percent, 0.0, 100.0);
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(std::max<std::int64_t>(bytes, 0)) + " B";
  static constexpr std::array<const char*, 5> units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.95 and more would print as "1024.0": that is the next unit's 1.0.
  while (value >= 1023.95 && unit + 1 < units.size()) {
    value /= 1024;
    ++unit;
  }
  return oneDecimal(value) + " " + units[unit];
}

std::string formatSpeed(double bytesPerSecond) {
  if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0) return "-";
  const double capped = std::min(bytesPerSecond, 9.0e18);
  return formatBytes(static_cast<std::int64_t>(capped)) + "/s";
}

std::string formatElapsed(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  char text[48];
  const long long hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
  return text;
}

std::string formatPercent(double percent) {
  return oneDecimal(clampedPercent(percent)) + "%";
}

}  // namespace tavolin::cli
