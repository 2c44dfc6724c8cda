#include "platform/host_architecture.h"

namespace tavolin {

CpuArchitecture architectureOfMachineName(std::string_view machine) {
  if (machine == "x86_64") return CpuArchitecture::x86_64;
  if (machine == "arm64" || machine == "aarch64") return CpuArchitecture::arm64;
  return CpuArchitecture::other;
}

std::string_view architectureName(CpuArchitecture architecture) {
  switch (architecture) {
    case CpuArchitecture::x86_64:
      return "x86_64";
    case CpuArchitecture::arm64:
      return "arm64";
    case CpuArchitecture::other:
      break;
  }
  return "other";
}

}  // namespace tavolin
