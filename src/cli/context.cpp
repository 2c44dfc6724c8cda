#include "cli/context.h"

#include "cli/text.h"

namespace tavolin::cli {

int failure(Context& context, std::string_view message, int status) {
  (void)context.err.line(joinText({"tavolin-nm: ", message}));
  return status;
}

}  // namespace tavolin::cli
