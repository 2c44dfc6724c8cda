#include "cli/display/leftover_text.h"

#include <cstdint>

#include "cli/display/program_output.h"
#include "cli/display/units.h"
#include "cli/text.h"

namespace tavolin::cli {

std::string_view leftoverKindName(LeftoverKind kind) {
  switch (kind) {
    case LeftoverKind::workFolder:
      return "work folder";
    case LeftoverKind::partialFile:
      return "partial file";
    case LeftoverKind::copyFile:
      return "unfinished copy";
  }
  return {};
}

std::string shownBytes(std::uint64_t bytes) {
  constexpr auto most = static_cast<std::uint64_t>(INT64_MAX);
  return formatBytes(static_cast<std::int64_t>(bytes < most ? bytes : most));
}

std::string removedLeftoverLine(LeftoverKind kind, std::string_view path, std::uint64_t bytes) {
  return joinText({"removed ", leftoverKindName(kind), " ", path, " (", shownBytes(bytes), ")"});
}

std::string keptLeftoverLine(const KeptLeftover& kept) {
  constexpr std::size_t maxShownReason = 4096;
  return joinText({"kept ", leftoverKindName(kept.leftover.kind), " ", kept.leftover.path, " (",
                   shownBytes(kept.leftover.bytes),
                   "), which could not be removed: ", shownLine(kept.reason, maxShownReason)});
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return joinText({std::to_string(count), " ", count == 1 ? one : many});
}

}  // namespace tavolin::cli
