#pragma once

// Settings read from a property list, the format of macOS preferences files, in its XML form or
// its binary form ("bplist00"). Only what finding a boolean or an array of strings in the
// top-level dictionary needs is understood; everything else is passed over by its kind or by its
// tags.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// What the top-level dictionary holds under a key that is read as an array of strings.
struct PlistStrings {
  enum class Holds { nothing, array, other };
  Holds holds = Holds::nothing;      // nothing: the dictionary has no such key
  std::string otherKind;             // for other: what it holds instead ("a string", "a boolean")
  std::vector<std::string> strings;  // for an array: its items that are strings, in their order
  std::size_t otherItems = 0;        // for an array: its items of other kinds, passed over
};

// The most items of an array, and bytes of one of its strings, worth reading: a policy's list of
// host names holds a few short ones.
inline constexpr std::size_t maxPlistArrayItems = 1000;
inline constexpr std::size_t maxPlistStringSize = 1024;

// The array under key in the top-level dictionary of bytes, as readPlistBoolean finds a boolean,
// with its strings in UTF-8: XML's entities replaced, the binary form's UTF-16 converted (a unit
// that is no character becomes U+FFFD); other bytes are kept as they are. Something other than an
// array under key is named, not refused.
//
// Fails, saying why, where readPlistBoolean fails for the document itself; when an array under
// key is malformed (in XML, text or markup out of place among its items or inside a string; in
// the binary form, items that point outside the bytes); and when it has more than
// maxPlistArrayItems items or a string of more than maxPlistStringSize bytes, so memory stays
// within those bounds whatever the bytes (an object the binary form names many times counts each
// time).
//
// REQUIRES: key is ASCII.
Result<PlistStrings> readPlistStrings(std::string_view bytes, std::string_view key);

}  // namespace tavolin::cli
