#include "download/run_download.h"

namespace tavolin {

Error runDownload(const std::string& /*applicationFolder*/, const std::string& /*jobID*/) {
  // The download worker is not part of this build yet: end without touching anything.
  return Error("the download worker is not available");
}

}  // namespace tavolin
