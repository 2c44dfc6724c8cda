#include "platform/system_programs.h"

namespace tavolin {

std::string systemProgramPath(std::string_view fixedPath) {
  return std::string(fixedPath);
}

}  // namespace tavolin
