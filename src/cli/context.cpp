#include "cli/context.h"

#include "cli/text.h"

namespace tavolin::cli {

std::string Context::command(std::string_view words) const {
  return joinText({nm, " ", words});
}

int failure(Context& context, std::string_view message, int status) {
  (void)context.err.line(joinText({"tavolin-nm: ", message}));
  return status;
}

}  // namespace tavolin::cli
