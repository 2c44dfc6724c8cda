#include "download/job_group.h"

#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "platform/child_process.h"
#include "platform/pipe.h"

namespace tavolin {

Result<JobGroup> JobGroup::start() {
  auto lifeline = makePipe();
  if (!lifeline.ok()) return lifeline.error();
  ChildSpec guard;
  guard.program = "/bin/sh";
  // Whatever ends its wait (the end of its input, a line there, a signal the shell survives),
  // the guard then ends the group.
  guard.arguments = {"-c", "read line; kill -s KILL 0"};
  guard.standardInput = lifeline.value().readEnd.get();
  guard.newProcessGroup = true;
  auto pid = startChild(guard);
  if (!pid.ok()) return pid.error();
  JobGroup group;
  group.guard_ = pid.value();
  // Close-on-exec, so no child of the worker holds it: the worker alone keeps the group alive.
  group.lifeline_ = std::move(lifeline.value().writeEnd);
  return group;
}

JobGroup::JobGroup(JobGroup&& other) noexcept
    : guard_(std::exchange(other.guard_, 0)),
      lifeline_(std::move(other.lifeline_)),
      stopped_(other.stopped_) {}

JobGroup::~JobGroup() {
  if (guard_ == 0) return;
  stop();
  while (::waitpid(guard_, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_ = 0;
}

void JobGroup::stop() {
  if (guard_ == 0 || stopped_) return;
  stopped_ = true;
  (void)stopProcessGroup(guard_);  // a group already gone counts as stopped
}

}  // namespace tavolin
