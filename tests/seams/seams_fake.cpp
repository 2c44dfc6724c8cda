// Test builds only: with TAVOLIN_TEST_PROGRAM_ROOT set, the system's programs are looked for
// below that folder ("/usr/bin/open" becomes "$TAVOLIN_TEST_PROGRAM_ROOT/usr/bin/open"), where a
// test has put a fake.

#include <cstdlib>

#include "platform/system_programs.h"

namespace tavolin {

std::string systemProgramPath(std::string_view fixedPath) {
  const char* root = std::getenv("TAVOLIN_TEST_PROGRAM_ROOT");
  if (root == nullptr || *root == '\0') return std::string(fixedPath);
  return std::string(root) + std::string(fixedPath);
}

}  // namespace tavolin
