#include <sys/utsname.h>

#include "platform/host_architecture.h"

namespace tavolin {

CpuArchitecture machineArchitecture() {
  struct utsname names {};
  if (::uname(&names) != 0) return CpuArchitecture::other;
  return architectureOfMachineName(names.machine);
}

}  // namespace tavolin
