#include "platform/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/pipe.h"
#include "platform/system_error.h"

extern char** environ;

namespace tavolin {

namespace {

// posix_spawn's attributes and file actions, destroyed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  bool attributesReady = false;
  bool actionsReady = false;
  ~SpawnSetup() {
    if (attributesReady) posix_spawnattr_destroy(&attributes);
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
  }
};

// Starts program with standard output and standard error on the given pipes' write ends.
// posix_spawn returns the error number instead of setting errno.
Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, int outFd,
                    int errFd) {
  SpawnSetup setup;
  if (int e = posix_spawnattr_init(&setup.attributes))
    return systemError("posix_spawnattr_init", "", e);
  setup.attributesReady = true;
  if (int e = posix_spawn_file_actions_init(&setup.actions))
    return systemError("posix_spawn_file_actions_init", "", e);
  setup.actionsReady = true;

  // The host ignores SIGPIPE for itself; the child starts with the default and no mask.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (int e = posix_spawnattr_setsigdefault(&setup.attributes, &defaults))
    return systemError("posix_spawnattr_setsigdefault", "", e);
  if (int e = posix_spawnattr_setsigmask(&setup.attributes, &empty))
    return systemError("posix_spawnattr_setsigmask", "", e);
  if (int e = posix_spawnattr_setflags(&setup.attributes, flags))
    return systemError("posix_spawnattr_setflags", "", e);

  if (int e =
          posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return systemError("posix_spawn_file_actions_addopen", "/dev/null", e);
  if (int e = posix_spawn_file_actions_adddup2(&setup.actions, outFd, STDOUT_FILENO))
    return systemError("posix_spawn_file_actions_adddup2", "", e);
  if (int e = posix_spawn_file_actions_adddup2(&setup.actions, errFd, STDERR_FILENO))
    return systemError("posix_spawn_file_actions_adddup2", "", e);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (int e = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                          environ))
    return systemError("posix_spawn", program, e);
  return pid;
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
  UniqueFd nullDevice(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!nullDevice.valid()) return systemError("open", "/dev/null", errno);
  auto pid = spawn(program, args, outPipe.value().writeEnd.get(), nullDevice.get());
  outPipe.value().writeEnd.reset();
  nullDevice.reset();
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
