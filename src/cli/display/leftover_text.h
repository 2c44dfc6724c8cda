#pragma once

// The words for what jobs that are over left behind, shared by clean, uninstall and the doctor.

#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/leftovers.h"

namespace tavolin::cli {

// "work folder", "partial file", "unfinished copy".
std::string_view leftoverKindName(LeftoverKind kind);

// A size in bytes as formatBytes shows it, sizes beyond its range as its largest.
std::string shownBytes(std::uint64_t bytes);

// "removed work folder PATH (48.2 MiB)".
std::string removedLeftoverLine(LeftoverKind kind, std::string_view path, std::uint64_t bytes);

// "kept work folder PATH (48.2 MiB), which could not be removed: REASON", the reason (the
// system's words, which may name an entry inside) safe to show.
std::string keptLeftoverLine(const KeptLeftover& kept);

// "1 job file", "3 job files".
std::string counted(std::size_t count, std::string_view one, std::string_view many);

}  // namespace tavolin::cli
