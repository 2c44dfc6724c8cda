// tavolin-nm send JSON|-|@FILE: one request as given, its reply shown indented.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/pretty_json.h"
#include "cli/exit_status.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/request_check.h"
#include "cli/text.h"
#include "platform/file.h"
#include "platform/system_error.h"
#include "wire/frame.h"

namespace tavolin::cli {

namespace {

// What fd holds, up to one byte more than a request may have: enough to tell a request that is
// too long without keeping it.
Result<std::string> readRequestFrom(int fd, std::string_view name) {
  std::string text;
  char buffer[65536];
  while (text.size() <= maxFrameSize) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", name, errno);
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The request the argument stands for: "-" standard input, "@FILE" the content of FILE, and any
// other argument itself. A JSON text never begins with either.
Result<std::string> requestOf(const std::string& argument) {
  if (argument == "-") return readRequestFrom(STDIN_FILENO, "standard input");
  if (!argument.starts_with('@')) return argument;
  const std::string path = argument.substr(1);
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return systemError("open", path, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return systemError("fstat", path, errno);
  if (S_ISDIR(status.st_mode)) return systemError("read", path, EISDIR);
  return readRequestFrom(file.get(), path);
}

}  // namespace

int runSend(Context& context, const Arguments& arguments) {
  if (arguments.positionals.size() != 1)
    return usageError(context, "send takes exactly one argument, the JSON request");
  auto read = requestOf(arguments.positionals.front());
  if (!read.ok())
    return usageError(context, joinText({"cannot read the request: ", read.error().message()}));
  const std::string& request = read.value();
  if (request.size() < minRequestSize || request.size() > maxFrameSize)
    return usageError(context, joinText({"the request must be 2 to ", std::to_string(maxFrameSize),
                                         " bytes long"}));
  if (Error e = validateJson(request))
    return usageError(context, joinText({"the request is not well-formed JSON: ", e.message()}));
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return hostCommandFailure(context, arguments, command.error());

  // The request goes out as it was typed, so that what a user saw can be replayed exactly.
  auto exchange = askHostText(command.value(), hostOrigin(), request);
  if (!exchange.ok()) {
    const int status = failure(context, exchange.error().message(), exitHostFailed);
    // The host answers nothing to what it cannot decode; say so when that explains the silence.
    if (hostStarted(exchange.error())) {
      if (auto why = whyUndecodable(request))
        (void)context.err.line(
            joinText({"tavolin-nm: hint: the host answers nothing to a request "
                      "it cannot decode, and this one is malformed: ",
                      *why}));
    }
    return status;
  }
  const HostEnd& end = exchange.value().end;
  if (Error e = writePrettyJson(context.out, exchange.value().reply)) {
    // A whole frame, but not JSON: shown as it came.
    (void)context.out.line(exchange.value().reply);
    return failure(context, joinText({"the host's reply is not JSON: ", e.message()}),
                   exitHostFailed);
  }
  if (end.exitStatus != 0 || end.signal != 0 || end.extraOutput > 0)
    (void)context.err.line(
        joinText({"tavolin-nm: note: after its reply the host: ", describeEnd(end)}));
  return isErrorReply(exchange.value().reply) ? exitErrorReply : exitSuccess;
}

}  // namespace tavolin::cli
