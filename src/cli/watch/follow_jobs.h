#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/context.h"

namespace tavolin::cli {

// How often "statusBatch" is asked, and how long one answer may take.
inline constexpr std::chrono::milliseconds pollInterval{500};
inline constexpr std::chrono::seconds pollLimit{30};

// Asks the host for the statuses of ids (well-formed, distinct, at most 250) twice a second and
// shows them until every job has ended: on a terminal one progress bar a job, redrawn in place;
// otherwise a plain line for each change. Under a job that ended "error" follow, once, the lines
// of its failure log in the application folder of context's home (failureLogShown). The exit
// status: success when every job is "done",
// exitJobFailed when one ended otherwise, exitErrorReply or exitHostFailed when the host
// refused or failed. A signal caught (cli/interruption.h) stops the watch: the jobs not yet
// ended are named on standard error with the commands that follow and cancel them.
int followJobs(Context& context, const std::vector<std::string>& hostCommand,
               const std::vector<std::string>& ids);

}  // namespace tavolin::cli
