#include "platform/executable_path.h"

#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

namespace tavolin {

std::string systemExecutablePathReport() {
  // The path the process was started with, not resolved through symbolic links.
  std::uint32_t size = 1024;
  std::vector<char> buffer(size);
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0) {
    // size now holds what is needed.
    buffer.resize(size);
    if (::_NSGetExecutablePath(buffer.data(), &size) != 0) return std::string();
  }
  return std::string(buffer.data());
}

}  // namespace tavolin
