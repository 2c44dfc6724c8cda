#include "platform/seams.h"

namespace tavolin {

std::string systemPath(std::string_view fixedPath) {
  return std::string(fixedPath);
}

std::chrono::milliseconds timeLimit(std::chrono::milliseconds fixed) {
  return fixed;
}

CpuArchitecture hostArchitecture() {
  return machineArchitecture();
}

}  // namespace tavolin
