#pragma once

// The downloader's progress lines, printed through its progress template as
// "DB_PROGRESS <downloaded> <total> <estimated total> <fragments done> <fragments> <file>".

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavolin {

inline constexpr std::string_view progressPrefix = "DB_PROGRESS ";

// Whether a piece of output is a progress line: it begins with the 12 characters of the prefix.
inline bool isProgressLine(std::string_view piece) {
  return piece.starts_with(progressPrefix);
}

// A count field: a signed decimal 64-bit integer, clamped to the nearest limit beyond the range;
// nothing when the field is anything else ("NA", "1500.0", "").
std::optional<std::int64_t> countField(std::string_view field);
// The same with anything that is no such integer counting as 0.
std::int64_t parseCount(std::string_view field);

// What one progress line says. The downloader prints "NA" for what it does not know, which
// reads as 0 for the byte counts and as nothing for the fragments.
struct ProgressReading {
  std::int64_t downloaded = 0;
  std::int64_t total = 0;     // exact, from the server
  std::int64_t estimate = 0;  // the downloader's guess where the server names no length
  std::optional<std::int64_t> fragmentsDone;  // for a download in fragments (HLS, DASH)
  std::optional<std::int64_t> fragments;
  std::string_view file;  // the file being written; empty when the line names none
};

// The line split at runs of white space: the prefix's word and three counts, optionally
// followed by the fragments done, the fragments and the file's name (the rest of the line, its
// trailing white space dropped). Lines of 4 fields, or of 6 or more, are read; others are not
// progress lines of either shape and give nothing.
std::optional<ProgressReading> readProgressLine(std::string_view line);

}  // namespace tavolin
