#pragma once

// The downloader's progress lines, printed through its progress template as
// "DB_PROGRESS <downloaded bytes> <total bytes> <estimated total bytes>".

#include <cstdint>
#include <string_view>

#include "jobs/download_status.h"

namespace tavolin {

inline constexpr std::string_view progressPrefix = "DB_PROGRESS ";

// Whether a piece of output is a progress line: it begins with the 12 characters of the prefix.
inline bool isProgressLine(std::string_view piece) {
  return piece.starts_with(progressPrefix);
}

// A count field: a signed decimal 64-bit integer, clamped to the nearest limit beyond the range;
// anything else ("NA", "1500.0", "") counts as 0.
std::int64_t parseCount(std::string_view field);

// Takes the counts of a progress line into the running status. The line is split at runs of
// white space and ignored unless it has exactly 4 fields. The total is the third field, or the
// fourth (the estimate) when that is below 1; both counts are stored as they are. Progress
// becomes min(100, downloaded * 100 / total) when the total is at least 1, and stays as it was
// otherwise.
void applyProgressLine(std::string_view line, downloadStatus& running);

}  // namespace tavolin
