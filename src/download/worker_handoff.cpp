#include "download/worker_handoff.h"

#include "platform/child_process.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "platform/pipe.h"

namespace tavolin {

Result<std::string> workerRequestText(const message& request) {
  return encodeJson(toJson(request));
}

Result<pid_t> handOffToWorker(const std::string& program, const std::string& jobID,
                              std::string_view requestText) {
  auto pipe = makePipe();
  if (!pipe.ok()) return pipe.error();
  ChildSpec launch;
  launch.program = program;
  launch.arguments = {"worker", jobID};
  launch.standardInput = pipe.value().readEnd.get();
  launch.newProcessGroup = true;
  auto worker = startChild(launch);
  // The worker holds its own copy of the reading end now; ours would only keep a worker that
  // dies early from turning our write into a failure.
  pipe.value().readEnd.reset();
  if (!worker.ok()) return worker.error();
  if (Error e = writeAll(pipe.value().writeEnd.get(), requestText, "worker input")) return e;
  // Released: the worker is not waited for. Closing our end gives it the end of its input.
  pipe.value().writeEnd.reset();
  return worker.value();
}

Error startWorker(const std::string& jobID, const message& request) {
  auto program = executablePath();
  if (!program.ok()) return program.error();
  auto text = workerRequestText(request);
  if (!text.ok()) return text.error();
  auto worker = handOffToWorker(program.value(), jobID, text.value());
  return worker.ok() ? Error::none() : worker.error();
}

}  // namespace tavolin
