#pragma once

// One run of the host as the browser runs it: the host command line with an extension origin
// as its last argument, request frames written to its standard input, reply frames read from its
// standard output, and its standard error kept aside in an unnamed temporary file so that a host
// that dies can be described.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/file.h"

namespace tavolin::cli {

using Milliseconds = std::chrono::milliseconds;

// How the host process ended.
struct HostEnd {
  int exitStatus = -1;          // when it exited
  int signal = 0;               // when a signal ended it
  bool stoppedByUs = false;     // it outlived the time allowed and was killed
  std::string standardError;    // the last part of what it wrote there, at most maxKeptError
  std::size_t extraOutput = 0;  // bytes written beyond the replies that were read
};

inline constexpr std::size_t maxKeptError = 16384;

// The error of a wait that a caught signal ended (cli/interruption.h).
inline constexpr std::string_view interruptedMessage = "interrupted";

// "exit status 1, nothing on standard error" or "signal 9 (Killed), standard error: ...".
std::string describeEnd(const HostEnd& end);

class HostSession {
 public:
  // Starts command (program and its first arguments) with origin as the last argument, in a
  // process group of its own, as the browser starts the host: in the host's folder, with relative
  // words that name files made absolute (hostLaunch, host_command.h), and with this process's
  // environment but for PATH, which is launchd's (hostEnvironment, host_environment.h). Fails
  // when the program cannot be started.
  static Result<HostSession> start(const std::vector<std::string>& command,
                                   std::string_view origin);

  HostSession() = default;  // no host; what Result needs
  HostSession(HostSession&& other) noexcept;
  HostSession& operator=(HostSession&&) = delete;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  // A host not yet finished is killed and reaped.
  ~HostSession();

  // Writes one request frame; limit bounds the wait for the host to take it. A host that has
  // closed its input, or takes too long, fails the write; so does a pending signal, with
  // interruptedMessage, and the frame may then be cut short.
  Error send(const Json& request, std::optional<Milliseconds> limit = std::nullopt);
  Error sendText(std::string_view body, std::optional<Milliseconds> limit = std::nullopt);

  // Reads one reply frame body, waiting at most limit (no limit when absent). Fails with "no
  // reply" when the output ends before a frame begins, "an incomplete reply" when it ends
  // within one, "no reply within N s" when the time runs out, interruptedMessage when a signal
  // is pending, or the frame reader's error.
  Result<std::string> receive(std::optional<Milliseconds> limit = std::nullopt);

  // After a send that failed: what the host wrote before it stopped reading, read for at most
  // grace. Its reply, if it wrote one; else why none came, or sendError itself when the host is
  // still there and silent.
  Result<std::string> afterFailedSend(const Error& sendError, Milliseconds grace);

  // Closes the host's input and waits up to grace for it to end (reading and counting what it
  // still writes), then kills it; without grace it waits until the host ends or a signal is
  // pending (cli/interruption.h). Call once.
  HostEnd finish(std::optional<Milliseconds> grace);

  pid_t pid() const { return pid_; }

 private:
  HostSession(pid_t pid, UniqueFd input, UniqueFd output, UniqueFd error)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)), error_(std::move(error)) {}

  pid_t pid_ = -1;
  UniqueFd input_;   // the host's standard input, our end
  UniqueFd output_;  // the host's standard output, our end
  UniqueFd error_;   // the unnamed file that holds the host's standard error
};

// How long a host that has answered may take to end before it is killed.
inline constexpr Milliseconds endGrace{5000};

struct HostExchange {
  std::string reply;  // the reply frame's body
  HostEnd end;        // how the host ended after it
};

// The whole exchange of one request: starts the host, sends request, reads one reply and lets the
// host end. The reply with the host's end, or an error that says what went wrong and how the
// host ended. limit bounds each wait: for the host to take the request, and for its reply.
Result<HostExchange> askHostText(const std::vector<std::string>& command, std::string_view origin,
                                 std::string_view requestBody,
                                 std::optional<Milliseconds> limit = std::nullopt);
Result<HostExchange> askHost(const std::vector<std::string>& command, std::string_view origin,
                             const Json& request, std::optional<Milliseconds> limit = std::nullopt);

// The error of a failed exchange: what failed, then how the host ended.
Error hostFailure(const Error& what, const HostEnd& end);

// Whether the host of a failed exchange (askHost, askHostText) was started at all: false when
// the failure is that it could not be.
bool hostStarted(const Error& exchangeError);

}  // namespace tavolin::cli
