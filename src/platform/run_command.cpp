#include "platform/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

// Starts program with standard input on the null device, and standard output and standard
// error on the descriptors given (-1: the null device), in this process group.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
                    int errFd) {
  ChildSpec launch;
  launch.program = program;
  launch.arguments = args;
  launch.standardOutput = outFd;
  launch.standardError = errFd;
  return startChild(launch);
}

// Reads both pipes to their end, keeping at most maxCommandOutput bytes of each.
Error collect(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[16384];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return systemError("poll", "", errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // end, or an error that ends this stream
        --open;
        continue;
      }
      std::string& sink = *sinks[i];
      std::size_t room = maxCommandOutput - sink.size();
      sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  return Error::none();
}

// The exit status, or -1 when a signal ended the program.
int exitStatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends what can be read from fd without waiting, up to its end. Returns false at the end of
// the stream (or on an error that ends it).
bool readAvailable(int fd, std::string& sink, std::size_t bound) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    const std::size_t room = bound - std::min(bound, sink.size());
    sink.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
}

Result<int> waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError("waitpid", "", errno);
  }
  return exitStatusOf(status);
}

}  // namespace

Result<LimitedRunResult> runWithTimeLimit(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit, std::size_t maxOutput) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  // How often a running program is looked at while its output stays quiet: it may have ended
  // while a child of its own still holds the output open.
  constexpr auto lookInterval = std::chrono::milliseconds(50);

  auto outPipe = makePipe();
  if (!outPipe.ok()) return outPipe.error();
  auto pid = spawn(program, args, outPipe.value().writeEnd.get(), -1);
  outPipe.value().writeEnd.reset();
  if (!pid.ok()) return pid.error();

  const int out = outPipe.value().readEnd.get();
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  LimitedRunResult result;
  bool outputOpen = true;
  bool ended = false;
  int status = 0;
  for (;;) {
    if (!ended) {
      pid_t waited = ::waitpid(pid.value(), &status, WNOHANG);
      if (waited == pid.value()) ended = true;
      // Any other failure of waitpid leaves the program to the limit below.
    }
    if (ended) {
      // Take what the program left in the pipe; a child of it may hold the pipe open for
      // longer, but the program's answer is complete.
      if (outputOpen) readAvailable(out, result.out, maxOutput);
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid.value(), SIGKILL);
      while (::waitpid(pid.value(), &status, 0) < 0 && errno == EINTR) {
      }
      result.timedOut = true;
      break;
    }
    const auto wait = std::min<Clock::duration>(deadline - now, lookInterval);
    const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (outputOpen) {
      pollfd fd = {out, POLLIN, 0};
      int ready = ::poll(&fd, 1, waitMs);
      if (ready < 0 && errno != EINTR) return systemError("poll", "", errno);
      if (ready > 0) outputOpen = readAvailable(out, result.out, maxOutput);
    } else {
      ::poll(nullptr, 0, waitMs);  // the output is closed: only the program's end is awaited
    }
  }
  result.exitStatus = result.timedOut ? -1 : exitStatusOf(status);
  return result;
}

Result<CommandResult> runCommand(const std::string& program, const std::vector<std::string>& args) {
  auto outPipe = makePipe();
  if (!outPipe.ok()) return outPipe.error();
  auto errPipe = makePipe();
  if (!errPipe.ok()) return errPipe.error();

  auto pid = spawn(program, args, outPipe.value().writeEnd.get(), errPipe.value().writeEnd.get());
  // Our copies of the write ends must go, or the reads below would never see the end.
  outPipe.value().writeEnd.reset();
  errPipe.value().writeEnd.reset();
  if (!pid.ok()) return pid.error();

  CommandResult result;
  Error collected =
      collect(outPipe.value().readEnd.get(), errPipe.value().readEnd.get(), result.out, result.err);
  outPipe.value().readEnd.reset();
  errPipe.value().readEnd.reset();
  auto status = waitForExit(pid.value());
  if (collected) return collected;
  if (!status.ok()) return status.error();
  result.exitStatus = status.value();
  return result;
}

}  // namespace tavolin
