#include "platform/system_error.h"

#include <string>
#include <system_error>

namespace tavolin {

Error systemError(std::string_view call, std::string_view path, int errnum) {
  std::string message(call);
  if (!path.empty()) {
    message += ' ';
    message += path;
  }
  message += ": ";
  // Thread-safe, unlike strerror, and the same text.
  message += std::generic_category().message(errnum);
  return Error(std::move(message));
}

}  // namespace tavolin
