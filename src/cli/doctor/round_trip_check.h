#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/doctor/check.h"

namespace tavolin::cli {

// How long the host may take to answer the doctor.
inline constexpr std::chrono::seconds roundTripLimit{10};

struct RoundTripFindings {
  Check check;
  std::vector<std::string> failedOrigins;  // the origins it did not answer rightly for
};

// Starts installedHost as the browser would, once for each of origins (the manifests' origins;
// the first built-in one when they name none), sends "statusBatch" without IDs and expects a
// reply with a "version". A host that cannot be started, dies or answers no whole frame is told
// apart from one that answers wrongly, with what the browser then shows.
RoundTripFindings checkRoundTrip(const std::string& installedHost,
                                 std::vector<std::string> origins);

}  // namespace tavolin::cli
