#include "platform/executable_path.h"

#include <sys/auxv.h>

namespace tavolin {

std::string systemExecutablePathReport() {
  // The path given to exec, kept by the kernel for the life of the process. Unlike
  // /proc/self/exe it is not resolved through symbolic links.
  const char* report = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return report != nullptr ? std::string(report) : std::string();
}

}  // namespace tavolin
