#pragma once

// The process group a download's programs run in (yt-dlp and the ffmpeg it starts), which never
// outlives the worker: the group is led by a guard, a shell waiting on a pipe whose write end the
// worker alone holds. However the worker ends, SIGKILL included, the system closes that end; the
// guard reads the end of its input and kills its whole group, itself with it. No process of the
// job runs on once the worker, and with it the job's lock, is gone (macOS has no signal for a
// parent's death; the pipe works on every system).
//
// The group exists as long as its guard, which is this process's child: its ID names no one
// else's group until the guard has been reaped, so the group may be stopped at any time before.

#include <sys/types.h>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin {

class JobGroup {
 public:
  // Starts the guard in a group of its own.
  static Result<JobGroup> start();

  JobGroup() = default;
  JobGroup(JobGroup&& other) noexcept;
  JobGroup& operator=(JobGroup&&) = delete;
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;
  // Stops the group and reaps the guard.
  ~JobGroup();

  // The group's ID, for the children that join it.
  pid_t id() const { return guard_; }
  // Kills every process in the group, the guard included. Harmless when done already.
  void stop();

 private:
  pid_t guard_ = 0;
  UniqueFd lifeline_;  // the write end of the guard's input, never written
  bool stopped_ = false;
};

}  // namespace tavolin
