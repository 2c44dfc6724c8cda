#pragma once

// One setting read from a property list, the format of macOS preferences files, in its XML form
// or its binary form ("bplist00"). Only what finding a boolean in the top-level dictionary needs
// is understood; everything else is passed over by its kind or by its tags.

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace tavolin::cli {

enum class PlistBoolean { absent, yes, no };

// The most bytes of a preferences file worth reading; no real one comes near it.
inline constexpr std::size_t maxPlistSize = 1 << 20;

// The boolean under key in the top-level dictionary of bytes, a property list in either form
// (told by its first bytes); absent when that dictionary has no such key. A dictionary nested in
// it does not count. Where the key is given twice the last one counts.
//
// Fails, saying why, when the bytes are neither form, are cut short, point outside themselves or
// nest deeper than 512 levels, when the top level is not a dictionary, or when key holds
// something other than a boolean. Time and memory grow at most linearly with the bytes; nothing
// recurses.
//
// REQUIRES: key is ASCII.
Result<PlistBoolean> readPlistBoolean(std::string_view bytes, std::string_view key);

}  // namespace tavolin::cli
