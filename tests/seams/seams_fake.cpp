// Test builds only.
//
// With TAVOLIN_TEST_PROGRAM_ROOT set, the system's fixed programs and folders are looked for
// below that folder ("/usr/bin/open" becomes "$TAVOLIN_TEST_PROGRAM_ROOT/usr/bin/open"), where a
// test has put a fake or nothing at all.
//
// With TAVOLIN_TEST_TIME_LIMIT_MS set to a number of milliseconds, every product time limit
// longer than that is cut down to it.
//
// With TAVOLIN_TEST_HOST_ARCHITECTURE set to "x86_64", "arm64" or "other", that is the machine's
// architecture; any other value, or none, leaves the machine's own.

#include <algorithm>
#include <cstdlib>

#include "platform/seams.h"

namespace tavolin {

std::string systemPath(std::string_view fixedPath) {
  const char* root = std::getenv("TAVOLIN_TEST_PROGRAM_ROOT");
  if (root == nullptr || *root == '\0') return std::string(fixedPath);
  return std::string(root) + std::string(fixedPath);
}

std::chrono::milliseconds timeLimit(std::chrono::milliseconds fixed) {
  const char* value = std::getenv("TAVOLIN_TEST_TIME_LIMIT_MS");
  if (value == nullptr || *value == '\0') return fixed;
  char* end = nullptr;
  const long long milliseconds = std::strtoll(value, &end, 10);
  if (*end != '\0' || milliseconds <= 0) return fixed;
  return std::min(fixed, std::chrono::milliseconds(milliseconds));
}

CpuArchitecture hostArchitecture() {
  const char* value = std::getenv("TAVOLIN_TEST_HOST_ARCHITECTURE");
  if (value != nullptr) {
    for (CpuArchitecture faked :
         {CpuArchitecture::x86_64, CpuArchitecture::arm64, CpuArchitecture::other})
      if (architectureName(faked) == value) return faked;
  }
  return machineArchitecture();
}

}  // namespace tavolin
