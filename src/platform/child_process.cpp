#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process_system.h"
#include "platform/file.h"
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

std::vector<char*> argumentVector(const ChildSpec& launch) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The child's environment for exec: the entries given, else this process's own.
class EnvironmentVector {
 public:
  explicit EnvironmentVector(const ChildSpec& launch) {
    if (!launch.environment) return;
    for (const auto& entry : *launch.environment)
      entries_.push_back(const_cast<char*>(entry.c_str()));
    entries_.push_back(nullptr);
  }
  char** get() { return entries_.empty() ? environ : entries_.data(); }

 private:
  std::vector<char*> entries_;
};

// The child's three streams: the descriptors given, or the null device.
struct Streams {
  UniqueFd nullDevice;
  int in = -1, out = -1, err = -1;
};

Result<Streams> openStreams(const ChildSpec& launch) {
  Streams streams;
  streams.nullDevice = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!streams.nullDevice.valid()) return systemError("open", "/dev/null", errno);
  const int null = streams.nullDevice.get();
  streams.in = launch.standardInput >= 0 ? launch.standardInput : null;
  streams.out = launch.standardOutput >= 0 ? launch.standardOutput : null;
  streams.err = launch.standardError >= 0 ? launch.standardError : null;
  return streams;
}

Result<pid_t> spawnChild(const ChildSpec& launch, const Streams& streams) {
  SpawnSetup setup;
  if (int e = posix_spawnattr_init(&setup.attributes))
    return systemError("posix_spawnattr_init", "", e);
  setup.attributesReady = true;
  if (int e = posix_spawn_file_actions_init(&setup.actions))
    return systemError("posix_spawn_file_actions_init", "", e);
  setup.actionsReady = true;

  // Every signal back to its default and none blocked, whatever this process was handed.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | systemSpawnFlags();
  const bool ownGroup = launch.newProcessGroup || launch.processGroup != 0;
  if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
  if (int e = posix_spawnattr_setsigdefault(&setup.attributes, &all))
    return systemError("posix_spawnattr_setsigdefault", "", e);
  if (int e = posix_spawnattr_setsigmask(&setup.attributes, &none))
    return systemError("posix_spawnattr_setsigmask", "", e);
  if (ownGroup) {
    if (int e = posix_spawnattr_setpgroup(&setup.attributes,
                                          launch.newProcessGroup ? 0 : launch.processGroup))
      return systemError("posix_spawnattr_setpgroup", "", e);
  }
  if (int e = posix_spawnattr_setflags(&setup.attributes, flags))
    return systemError("posix_spawnattr_setflags", "", e);

  const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int sources[] = {streams.in, streams.out, streams.err};
  for (int i = 0; i < 3; ++i) {
    if (streamPlacement(sources[i], targets[i], dup2InPlaceKeepsCloseOnExec()) ==
        StreamPlacement::inheritInPlace) {
      if (int e = addInheritInPlace(&setup.actions, sources[i]))
        return systemError("posix_spawn_file_actions_addinherit_np", "", e);
    } else if (int e = posix_spawn_file_actions_adddup2(&setup.actions, sources[i], targets[i])) {
      return systemError("posix_spawn_file_actions_adddup2", "", e);
    }
  }
  if (int e = addCloseOthers(&setup.actions))
    return systemError("posix_spawn_file_actions_addclosefrom", "", e);
  if (!launch.workingFolder.empty()) {
    if (int e = addChangeFolder(&setup.actions, launch.workingFolder))
      return systemError("posix_spawn_file_actions_addchdir", launch.workingFolder, e);
  }

  auto argv = argumentVector(launch);
  EnvironmentVector envp(launch);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno.
  if (int e = posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                          argv.data(), envp.get()))
    return systemError("posix_spawn", launch.program, e);
  return pid;
}

}  // namespace

StreamPlacement streamPlacement(int source, int target, bool dup2InPlaceKeepsCloseOnExec) {
  return source == target && dup2InPlaceKeepsCloseOnExec ? StreamPlacement::inheritInPlace
                                                         : StreamPlacement::duplicate;
}

Result<pid_t> startChildForked(const ChildSpec& launch) {
  auto streams = openStreams(launch);
  if (!streams.ok()) return streams.error();
  auto argv = argumentVector(launch);
  EnvironmentVector environment(launch);
  char** const envp = environment.get();
  const char* folder = launch.workingFolder.empty() ? nullptr : launch.workingFolder.c_str();
  const int in = streams.value().in, out = streams.value().out, err = streams.value().err;
  sigset_t none;
  sigemptyset(&none);
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int highest = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
  // The child reports a failure before exec through this pipe; exec closes it on success.
  int report[2];
  if (::pipe(report) != 0) return systemError("pipe", "", errno);
  ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(report[1], F_SETFD, FD_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return systemError("fork", "", e);
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int failure = 0;
    if (launch.newProcessGroup && ::setpgid(0, 0) != 0) failure = errno;
    if (!launch.newProcessGroup && launch.processGroup != 0 &&
        ::setpgid(0, launch.processGroup) != 0)
      failure = errno;
    for (int signal = 1; failure == 0 && signal < NSIG; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
    }
    if (failure == 0) ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (failure == 0 && (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
                         ::dup2(err, STDERR_FILENO) < 0))
      failure = errno;
    // A stream that was in place already kept its close-on-exec flag where dup2 onto itself
    // leaves it (macOS).
    for (int fd = STDIN_FILENO; failure == 0 && fd <= STDERR_FILENO; ++fd) {
      if (::fcntl(fd, F_SETFD, 0) != 0) failure = errno;
    }
    if (failure == 0 && folder != nullptr && ::chdir(folder) != 0) failure = errno;
    // Every other descriptor goes, but the report pipe, which exec closes.
    for (int fd = STDERR_FILENO + 1; failure == 0 && fd < highest; ++fd) {
      if (fd != report[1]) ::close(fd);
    }
    if (failure == 0) {
      ::execve(argv[0], argv.data(), envp);
      failure = errno;
    }
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return systemError("exec", launch.program, failure);
  }
  return pid;
}

Result<pid_t> startChild(const ChildSpec& launch) {
  if (!launch.workingFolder.empty() && !canSpawnInFolder()) return startChildForked(launch);
  auto streams = openStreams(launch);
  if (!streams.ok()) return streams.error();
  return spawnChild(launch, streams.value());
}

Error stopProcessGroup(pid_t pgid) {
  if (pgid <= 0) return systemError("kill", "", EINVAL);
  if (::kill(-pgid, SIGKILL) == 0) return Error::none();
  // ESRCH: the group is gone. EPERM: some systems answer that when only zombies are left.
  if (errno == ESRCH || errno == EPERM) return Error::none();
  return systemError("kill", "", errno);
}

Result<int> waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return systemError("waitpid", "", errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tavolin
