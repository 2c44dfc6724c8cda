#include "save/clean_segment.h"

#include <cstddef>

#include "base/utf8.h"

namespace tavolin {

namespace {

constexpr std::size_t maxSegmentBytes = 240;

}  // namespace

bool cleanSegment(std::string_view name) {
  if (name.empty() || name.size() > maxSegmentBytes || name == "." || name == "..") return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return !hasControlCharacter(name);
}

}  // namespace tavolin
