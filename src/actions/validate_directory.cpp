#include "actions/destination_choice.h"
#include "save/download_directory.h"

namespace tavolin {

Result<response> validateDirectory(const std::string& homeFolder, const message& request) {
  auto folder = downloadDirectory(homeFolder, request.Directory, {});
  if (!folder.ok()) return folder.error();
  return response{{"directory", Json(folder.value())}};
}

}  // namespace tavolin
