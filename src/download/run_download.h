#pragma once

#include <string>

#include "base/error.h"

namespace tavolin {

// Worker mode: runs the download job jobID, whose request arrives on standard input, and
// reports through the job's status file.
Error runDownload(const std::string& applicationFolder, const std::string& jobID);

}  // namespace tavolin
