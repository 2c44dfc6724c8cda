#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/system_error.h"

extern char** environ;

namespace tavolin::testing {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard streams, so that placing the
// child's ends on 0, 1 and 2 can never overwrite another end.
Error makePipe(int ends[2]) {
  int raw[2];
  if (::pipe(raw) != 0) return systemError("pipe", "", errno);
  int failure = 0;
  for (int i = 0; i < 2; ++i) {
    ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
    if (ends[i] < 0 && failure == 0) failure = errno;
    ::close(raw[i]);
  }
  if (failure != 0) {
    closeFd(ends[0]);
    closeFd(ends[1]);
    return systemError("fcntl", "", failure);
  }
  return Error::none();
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

void readAvailable(int& fd, std::string& into) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeFd(fd);
  }
}

}  // namespace

std::vector<std::string> environmentWith(
    std::initializer_list<std::pair<std::string, std::string>> variables) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& variable : variables) {
      const std::string& name = variable.first;
      if (text.starts_with(name) && text.substr(name.size()).starts_with('=')) replaced = true;
    }
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::stop() {
  closeAll();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

void ChildProcess::closeAll() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const ProcessOptions& options) {
  // A child that stops reading must turn into a failed write here, not end the test run. The
  // child gets the default action back below.
  ::signal(SIGPIPE, SIG_IGN);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  Error error = makePipe(in);
  if (!error) error = makePipe(out);
  if (!error) error = makePipe(err);
  auto closeChildEnds = [&] {
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
  };
  ChildProcess child;
  child.in_ = in[1];
  child.out_ = out[0];
  child.err_ = err[0];
  if (error) {
    closeChildEnds();
    return error;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment;
  if (options.environment) environment = *options.environment;
  auto argv = pointers(arguments);
  auto envp = pointers(environment);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                         options.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  closeChildEnds();
  // posix_spawn returns the error number; it does not set errno.
  if (rc != 0) return systemError("posix_spawn", program, rc);
  child.pid_ = pid;
  return child;
}

Error ChildProcess::send(std::string_view bytes) {
  return writeAll(in_, bytes);
}

std::string ChildProcess::readLine() {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = ::read(out_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

std::string ChildProcess::readBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(out_, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

ProcessResult ChildProcess::finish(std::string_view input) {
  ProcessResult result;
  if (in_ >= 0) ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  if (input.empty()) closeFd(in_);

  while (in_ >= 0 || out_ >= 0 || err_ >= 0) {
    pollfd fds[3] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::write(in_, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // A child that stopped reading (EPIPE) just does not get the rest.
      if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) closeFd(in_);
    }
    if (fds[1].revents != 0) readAvailable(out_, result.out);
    if (fds[2].revents != 0) readAvailable(err_, result.err);
  }
  closeAll();

  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid_ = -1;
  if (waited > 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (waited > 0 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

Result<ProcessResult> runProcess(const std::string& program, const ProcessOptions& options,
                                 std::string_view input) {
  auto child = ChildProcess::start(program, options);
  if (!child.ok()) return child.error();
  return child.value().finish(input);
}

}  // namespace tavolin::testing
