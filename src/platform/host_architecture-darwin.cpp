#include <sys/sysctl.h>
#include <sys/utsname.h>

#include "platform/host_architecture.h"

namespace tavolin {

CpuArchitecture machineArchitecture() {
  // uname(2) tells the architecture this process runs as, which under Rosetta is x86_64 on an
  // Apple Silicon Mac. hw.optional.arm64 is 1 on Apple Silicon whatever the process runs as, and
  // missing on an Intel Mac.
  int arm64 = 0;
  size_t size = sizeof arm64;
  if (::sysctlbyname("hw.optional.arm64", &arm64, &size, nullptr, 0) == 0 && size == sizeof arm64 &&
      arm64 == 1)
    return CpuArchitecture::arm64;
  struct utsname names {};
  if (::uname(&names) != 0) return CpuArchitecture::other;
  return architectureOfMachineName(names.machine);
}

}  // namespace tavolin
