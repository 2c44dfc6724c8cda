#pragma once

// The actions that follow and steer jobs through their job files: "statusBatch", "cancel" and
// "reveal".

#include <string>

#include "base/error.h"
#include "base/version.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// The most job IDs one "statusBatch" request may name.
inline constexpr std::size_t maxStatusBatchIDs = 250;

// The status of every well-formed ID in request.IDs, with the host's capability flags. The reply
// always fits one frame: when the records would not, the largest are answered as not found.
Result<response> statusBatch(const std::string& applicationFolder, const message& request);

// Asks the running job request.ID to stop by creating its cancel marker.
Result<response> cancelJob(const std::string& applicationFolder, const message& request);

// Shows the finished file of job request.ID in Finder, or else its destination folder.
Result<response> revealJob(const std::string& applicationFolder, const message& request);

}  // namespace tavolin
