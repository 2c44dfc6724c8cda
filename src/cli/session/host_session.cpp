#include "cli/session/host_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/interruption.h"
#include "cli/session/host_command.h"
#include "cli/session/host_environment.h"
#include "cli/text.h"
#include "platform/child_process.h"
#include "platform/pipe.h"
#include "platform/system_error.h"
#include "wire/frame.h"
#include "wire/request_frame.h"

namespace tavolin::cli {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view timedOutMessage = "timed out";
constexpr std::string_view cannotStart = "cannot start the host: ";

std::optional<Clock::time_point> deadlineAfter(std::optional<Milliseconds> limit) {
  if (!limit) return std::nullopt;
  return Clock::now() + *limit;
}

// Milliseconds left for poll: -1 without a deadline, 0 once it has passed.
int pollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<Milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

bool passed(const std::optional<Clock::time_point>& deadline) {
  return deadline && Clock::now() >= *deadline;
}

// Waits until fd is ready for events or the deadline passes; false when it passed. A signal
// caught and not yet acknowledged (cli/interruption.h) ends the wait with interruptedMessage.
Result<bool> waitReady(int fd, short events, const std::optional<Clock::time_point>& deadline) {
  for (;;) {
    // A negative descriptor is left out by poll.
    pollfd p[2] = {{fd, events, 0}, {interruptionDescriptor(), POLLIN, 0}};
    const int ready = ::poll(p, 2, pollTimeout(deadline));
    if (ready > 0 && (p[1].revents & POLLIN) != 0) return Error(std::string(interruptedMessage));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return systemError("poll", "", errno);
    if (passed(deadline)) return false;
  }
}

// The host's standard output (a blocking descriptor), read only as far as asked, never waiting
// past the deadline.
class HostOutput final : public Reader {
 public:
  HostOutput(int fd, std::optional<Clock::time_point> deadline) : fd_(fd), deadline_(deadline) {}

  Result<std::size_t> readSome(char* buffer, std::size_t size) override {
    auto ready = waitReady(fd_, POLLIN, deadline_);
    if (!ready.ok()) return ready.error();
    if (!ready.value()) return Error(std::string(timedOutMessage));
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      return systemError("read", "the host's standard output", errno);
    }
  }

 private:
  int fd_;
  std::optional<Clock::time_point> deadline_;
};

// One reply frame's body from the host's output. Fails with "no reply" when the output ends
// before a frame, "an incomplete reply" within one, timedOutMessage at the deadline, or the
// frame reader's error.
Result<std::string> readReply(int fd, std::optional<Clock::time_point> deadline) {
  HostOutput output(fd, deadline);
  std::string body;
  Error e = readFrame(output, body);
  if (!e) return body;
  if (e.isEndOfInput()) return Error(e.message() == "EOF" ? "no reply" : "an incomplete reply");
  return e;
}

// Writes all of bytes to a non-blocking descriptor, waiting for room until the deadline.
Error writeBefore(int fd, std::string_view bytes,
                  const std::optional<Clock::time_point>& deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE) return Error("the host closed its standard input");
      return systemError("write", "the host's standard input", errno);
    }
    auto ready = waitReady(fd, POLLOUT, deadline);
    if (!ready.ok()) return ready.error();
    if (!ready.value()) return Error("the host took no input for too long");
  }
  return Error::none();
}

// Collects what a frame writer writes, so that it reaches the host in one piece under a deadline.
class FrameBuffer final : public Writer {
 public:
  Error write(std::string_view bytes) override {
    text.append(bytes);
    return Error::none();
  }
  std::string text;
};

std::string limitText(const std::optional<Milliseconds>& limit) {
  const auto seconds = limit ? (limit->count() + 999) / 1000 : 0;
  return joinText({"no reply within ", std::to_string(seconds), " s"});
}

// The last maxKeptError bytes of the file behind fd.
std::string tailOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size <= 0) return {};
  const auto size = static_cast<std::size_t>(status.st_size);
  const std::size_t kept = std::min(size, maxKeptError);
  std::string text(kept, '\0');
  std::size_t got = 0;
  while (got < kept) {
    const ssize_t n =
        ::pread(fd, text.data() + got, kept - got, static_cast<off_t>(size - kept + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

std::string indentedLines(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append("    ");
  }
  return out;
}

// This process's working folder; "" when it cannot be read (it was removed, say).
std::string workingFolder() {
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE || folder.size() > 1048576) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

Result<UniqueFd> unnamedFile() {
  const char* folder = std::getenv("TMPDIR");
  auto created = createTemporaryFile(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                                     "tavolin-nm-", ".stderr", 0600);
  if (!created.ok()) return created.error();
  ::unlink(created.value().path.c_str());
  return std::move(created.value().fd);
}

}  // namespace

std::string describeEnd(const HostEnd& end) {
  std::string text;
  if (end.stoppedByUs) {
    text = std::string("killed after the time allowed");
  } else if (end.signal != 0) {
    const char* name = ::strsignal(end.signal);
    text = joinText({"ended by signal ", std::to_string(end.signal), " (",
                     name != nullptr ? name : "unknown", ")"});
  } else {
    text = joinText({"exit status ", std::to_string(end.exitStatus)});
  }
  if (end.extraOutput > 0)
    text.append(
        joinText({", ", std::to_string(end.extraOutput), " bytes left unread on standard output"}));
  const std::string error = indentedLines(end.standardError);
  if (error.empty())
    text.append(", nothing on standard error");
  else
    text.append(joinText({", standard error:\n    ", error}));
  return text;
}

Result<HostSession> HostSession::start(const std::vector<std::string>& command,
                                       std::string_view origin) {
  if (command.empty()) return Error("no host command");
  auto input = makePipe();
  if (!input.ok()) return input.error();
  auto output = makePipe();
  if (!output.ok()) return output.error();
  auto error = unnamedFile();
  if (!error.ok()) return error.error();

  // Where and with what the browser starts it.
  HostLaunch place = hostLaunch(command, workingFolder());
  ChildSpec launch;
  launch.program = place.command.front();
  launch.arguments.assign(place.command.begin() + 1, place.command.end());
  launch.arguments.emplace_back(origin);
  launch.workingFolder = std::move(place.folder);
  launch.environment = hostEnvironment();
  launch.standardInput = input.value().readEnd.get();
  launch.standardOutput = output.value().writeEnd.get();
  launch.standardError = error.value().get();
  // Out of the terminal's foreground group: Ctrl-C reaches tavolin-nm alone, which ends the
  // exchange in order.
  launch.newProcessGroup = true;
  auto pid = startChild(launch);
  if (!pid.ok()) return pid.error();

  // Only the host holds its ends now, so its end of input and its death show here.
  input.value().readEnd.reset();
  output.value().writeEnd.reset();
  const int in = input.value().writeEnd.get();
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  return HostSession(pid.value(), std::move(input.value().writeEnd),
                     std::move(output.value().readEnd), std::move(error.value()));
}

HostSession::HostSession(HostSession&& other) noexcept
    : pid_(other.pid_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {
  other.pid_ = -1;
}

HostSession::~HostSession() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Error HostSession::send(const Json& request, std::optional<Milliseconds> limit) {
  FrameBuffer frame;
  if (Error e = writeRequest(frame, request)) return e;
  return writeBefore(input_.get(), frame.text, deadlineAfter(limit));
}

Error HostSession::sendText(std::string_view body, std::optional<Milliseconds> limit) {
  FrameBuffer frame;
  if (Error e = writeRequestText(frame, body)) return e;
  return writeBefore(input_.get(), frame.text, deadlineAfter(limit));
}

Result<std::string> HostSession::receive(std::optional<Milliseconds> limit) {
  auto reply = readReply(output_.get(), deadlineAfter(limit));
  if (!reply.ok() && reply.error().message() == timedOutMessage) return Error(limitText(limit));
  return reply;
}

Result<std::string> HostSession::afterFailedSend(const Error& sendError, Milliseconds grace) {
  // A host that stopped reading has mostly ended: what it wrote tells more than the failed write.
  auto reply = readReply(output_.get(), Clock::now() + grace);
  if (!reply.ok() && reply.error().message() == timedOutMessage) return sendError;
  return reply;
}

HostEnd HostSession::finish(std::optional<Milliseconds> grace) {
  HostEnd end;
  input_.reset();
  const auto deadline = deadlineAfter(grace);
  const int out = output_.get();
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  bool outputOpen = true;
  int status = 0;
  bool ended = false;
  char buffer[4096];
  while (!ended) {
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_ || (waited < 0 && errno != EINTR)) {
      ended = waited == pid_;
      break;
    }
    if (grace ? passed(deadline) : interruptionPending()) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      end.stoppedByUs = true;
      ended = true;
      break;
    }
    // Output the host still writes is counted while it runs, so it never blocks on a full pipe.
    pollfd p = {out, POLLIN, 0};
    if (outputOpen && ::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n > 0) end.extraOutput += static_cast<std::size_t>(n);
      if (n == 0) outputOpen = false;
    } else if (!outputOpen) {
      ::poll(nullptr, 0, 10);
    }
  }
  pid_ = -1;
  for (ssize_t n = 1; outputOpen && n > 0;) {
    n = ::read(out, buffer, sizeof buffer);
    if (n > 0) end.extraOutput += static_cast<std::size_t>(n);
  }
  output_.reset();
  if (ended && !end.stoppedByUs) {
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  }
  end.standardError = tailOf(error_.get());
  error_.reset();
  return end;
}

Error hostFailure(const Error& what, const HostEnd& end) {
  return Error(joinText({what.message(), "; the host: ", describeEnd(end)}));
}

bool hostStarted(const Error& exchangeError) {
  return !exchangeError.message().starts_with(cannotStart);
}

Result<HostExchange> askHostText(const std::vector<std::string>& command, std::string_view origin,
                                 std::string_view requestBody, std::optional<Milliseconds> limit) {
  auto session = HostSession::start(command, origin);
  if (!session.ok()) return Error(joinText({cannotStart, session.error().message()}));
  const Milliseconds grace = limit ? std::min(*limit, endGrace) : endGrace;
  if (Error e = session.value().sendText(requestBody, limit)) {
    auto written = session.value().afterFailedSend(e, grace);
    return hostFailure(written.ok() ? e : written.error(), session.value().finish(grace));
  }
  auto reply = session.value().receive(limit);
  HostExchange exchange;
  exchange.end = session.value().finish(grace);
  if (!reply.ok()) return hostFailure(reply.error(), exchange.end);
  exchange.reply = reply.take();
  return exchange;
}

Result<HostExchange> askHost(const std::vector<std::string>& command, std::string_view origin,
                             const Json& request, std::optional<Milliseconds> limit) {
  auto body = encodeJson(request);
  if (!body.ok()) return body.error();
  return askHostText(command, origin, body.value(), limit);
}

}  // namespace tavolin::cli
