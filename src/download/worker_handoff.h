#pragma once

// Handing a download job to a worker: a second copy of this executable in worker mode, in a
// process group of its own, with the request on its standard input. The host never waits for it;
// the worker outlives the host-mode process that started it.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "wire/message.h"

namespace tavolin {

// The request as the worker reads it: compact JSON holding every field of the record in order,
// unfilled lists as null, no newline at the end.
Result<std::string> workerRequestText(const message& request);

// Starts program with the arguments "worker" and jobID, in a new process group whose ID is its
// process ID, its standard output and error on the null device, and its standard input a pipe
// that receives requestText whole and is then closed. Returns the process ID; the process is
// released, not waited for (once the host exits, the system adopts and reaps it). Fails when the
// pipe cannot be made, the program cannot be started, or the text cannot be written whole; a
// program that started is left running then. The pipe is closed on every way out.
Result<pid_t> handOffToWorker(const std::string& program, const std::string& jobID,
                              std::string_view requestText);

// The hand-off as the host makes it: this executable, and the request encoded for the worker.
Error startWorker(const std::string& jobID, const message& request);

}  // namespace tavolin
