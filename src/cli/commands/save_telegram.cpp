// tavolin-nm save-telegram FILE --chat NAME: streams a video to the host in chunks exactly as
// the extension does ("receiveTelegramDownload"), then follows the job it records.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "base/path.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/display/progress_bar.h"
#include "cli/display/units.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/requests.h"
#include "cli/telegram/telegram_name.h"
#include "cli/telegram/video_file.h"
#include "cli/text.h"
#include "cli/watch/follow_jobs.h"
#include "download/start_download.h"
#include "platform/random.h"
#include "save/receive_telegram.h"

namespace tavolin::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Each answer comes once a chunk is written; the last once the video is flushed and placed,
// which for a large video on another volume is a copy.
constexpr std::chrono::seconds chunkLimit{120};
constexpr std::chrono::minutes finishLimit{30};
constexpr std::chrono::milliseconds redrawGap{100};

struct SaveRequest {
  std::string file, chat, directory;
};

// The sending line on a terminal, redrawn in place.
class SendingLine {
 public:
  SendingLine(Console& out, std::int64_t total) : out_(out), total_(total), start_(Clock::now()) {}

  void show(std::int64_t sent, bool last) {
    if (!out_.terminal()) return;
    const auto now = Clock::now();
    if (!last && now - shownAt_ < redrawGap) return;
    shownAt_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double percent = 100.0 * static_cast<double>(sent) / static_cast<double>(total_);
    const std::string text =
        joinText({"sending  ", progressBar(percent, 30), "  ", formatPercent(percent), "  ",
                  formatBytes(sent), " / ", formatBytes(total_), "  ",
                  formatSpeed(seconds > 0 ? static_cast<double>(sent) / seconds : -1), "  ",
                  formatElapsed(static_cast<std::int64_t>(seconds))});
    (void)out_.write(joinText({clearLine, fitToWidth(text, out_.width()), last ? "\n" : ""}));
    open_ = !last;
  }

  // A line cut short by a failure is ended, so that the failure's message starts on its own.
  ~SendingLine() {
    if (open_) (void)out_.write("\n");
  }

 private:
  Console& out_;
  std::int64_t total_;
  Clock::time_point start_, shownAt_{};
  bool open_ = false;  // drawn, and not yet ended by a newline
};

Result<std::string> newJobID() {
  std::array<unsigned char, 16> bytes{};
  if (Error e = randomBytes(bytes.data(), bytes.size())) return e;
  return jobIDOf(bytes);
}

// How the exchange ended: exitSuccess, or a failure's status and what to tell about it.
struct Outcome {
  int status = exitSuccess;
  std::string message;
  // The host was stopped at once and may have left its partial file: the message goes on with
  // the command that removes it.
  bool leftovers = false;

  bool failed() const { return status != exitSuccess; }
};

// The folders below the destination that the video goes in, "Telegram" and the chat's, that are
// missing before the host starts: the host creates them, and after Ctrl-C they are removed again
// where the host left them empty, so that the destination is as it was. A folder that existed
// is never removed, nor one that holds anything.
class NewFolders {
 public:
  NewFolders(const std::string& directory, const std::string& chat) {
    const std::string telegram = joinPath({cleanPath(directory), "Telegram"});
    for (const std::string& path : {telegram, joinPath({telegram, chat})}) {
      struct stat status {};
      if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) missing_.push_back(path);
    }
  }

  // The chat's folder first, then "Telegram"; rmdir removes only an empty folder.
  void removeEmpty() const {
    for (auto path = missing_.rbegin(); path != missing_.rend(); ++path)
      (void)::rmdir(path->c_str());
  }

 private:
  std::vector<std::string> missing_;
};

// Ctrl-C while the video is streamed: the host is told to drop it, by an Abort frame where the
// last frame went out whole, else by the end of its input, and is waited for while it removes
// its partial file and intent record. A second signal stops it at once.
Outcome interrupted(HostSession& session, bool frameWhole) {
  acknowledgeInterruption();
  if (frameWhole) (void)session.send(telegramAbortFrame(), chunkLimit);
  if (session.finish(std::nullopt).stoppedByUs)
    return {exitHostFailed,
            "interrupted again: the host was stopped at once; what it left is removed by", true};
  return {exitErrorReply, "interrupted: nothing was saved"};
}

// The reply to one frame of the exchange: success when it carries the member expected (or is any
// reply but an error when none is); an error reply ends the exchange with exitErrorReply, any
// other reply with exitHostFailed.
Outcome judge(const Result<std::string>& body, bool hostReply::*expected, HostSession& session) {
  if (!body.ok() && interruptionPending()) return interrupted(session, true);
  if (!body.ok())
    return {exitHostFailed, hostFailure(body.error(), session.finish(endGrace)).message()};
  auto reply = decodeReply(body.value());
  if (!reply.ok())
    return {exitHostFailed, joinText({"the host answered ", reply.error().message()})};
  if (!reply.value().error.empty())
    return {exitErrorReply, joinText({"the host refused the video: ", reply.value().error})};
  if (expected != nullptr && !(reply.value().*expected))
    return {exitHostFailed, joinText({"the host answered ", body.value()})};
  return {};
}

// A frame the host did not take: it may have said why before it stopped reading.
Outcome refusedFrame(HostSession& session, const Error& sendError) {
  if (interruptionPending()) return interrupted(session, false);
  auto written = session.afterFailedSend(sendError, endGrace);
  if (written.ok() && isErrorReply(written.value())) return judge(written, nullptr, session);
  const Error& told = written.ok() ? sendError : written.error();
  return {exitHostFailed, hostFailure(told, session.finish(endGrace)).message()};
}

// Streams the video until the host has placed and recorded it. The sending line is ended before
// this returns, so that a failure is told on a line of its own.
Outcome stream(Console& out, Console& err, HostSession& session, VideoFile& video,
               const std::string& id, const Json& request) {
  if (Error e = session.send(request, chunkLimit)) return refusedFrame(session, e);
  if (Outcome o = judge(session.receive(chunkLimit), &hostReply::ready, session); o.failed())
    return o;

  SendingLine line(out, video.size());
  std::int64_t sent = 0;
  while (sent < video.size()) {
    if (interruptionPending()) return interrupted(session, true);
    auto chunk = video.read(
        static_cast<std::size_t>(std::min<std::int64_t>(telegramChunkSize, video.size() - sent)));
    if (!chunk.ok() || chunk.value().empty()) {
      (void)session.send(telegramAbortFrame(), chunkLimit);
      (void)session.finish(endGrace);
      return {exitErrorReply, chunk.ok() ? std::string("FILE became shorter while it was sent; "
                                                       "nothing was saved")
                                         : chunk.error().message()};
    }
    const auto length = static_cast<std::int64_t>(chunk.value().size());
    if (Error e = session.send(telegramChunkFrame(chunk.take()), chunkLimit))
      return refusedFrame(session, e);
    if (Outcome o = judge(session.receive(chunkLimit), &hostReply::ok, session); o.failed())
      return o;
    sent += length;
    line.show(sent, sent == video.size());
  }

  if (interruptionPending()) return interrupted(session, true);
  if (Error e = session.send(telegramFinishFrame(), chunkLimit)) return refusedFrame(session, e);
  auto placed = session.receive(finishLimit);
  if (!placed.ok() && interruptionPending()) {
    // Past Finish the host reads no more frames: it places the video, which is better let be.
    acknowledgeInterruption();
    (void)err.line(
        "tavolin-nm: the host is placing the video; waiting for it (Ctrl-C again stops it at "
        "once)");
    placed = session.receive(finishLimit);
    if (!placed.ok() && interruptionPending()) return interrupted(session, false);
  }
  if (Outcome o = judge(placed, nullptr, session); o.failed()) return o;
  if (decodeReply(placed.value()).value().id != id)
    return {exitHostFailed, joinText({"the host answered ", placed.value()})};
  const HostEnd end = session.finish(endGrace);
  if (end.exitStatus != 0 || end.extraOutput > 0)
    return {exitSuccess, joinText({"note: after its last reply the host: ", describeEnd(end)})};
  return {};
}

}  // namespace

int runSaveTelegram(Context& context, const Arguments& arguments) {
  if (arguments.positionals.size() != 1)
    return usageError(context, "save-telegram takes exactly one argument, the video FILE");
  const std::string& path = arguments.positionals.front();
  const auto chat = arguments.value("chat");
  if (!chat) return usageError(context, "save-telegram needs --chat, the chat's folder name");
  if (Error e = checkChatName(*chat)) return usageError(context, e.message());

  std::string directory;
  if (auto dir = arguments.value("dir"); dir && !dir->empty()) {
    auto absolute = absoluteFolder(*dir);
    if (!absolute.ok()) return usageError(context, absolute.error().message());
    directory = absolute.take();
  } else if (!context.home.empty()) {
    directory = joinPath({context.home, "Downloads"});
  } else {
    return usageError(context,
                      "HOME is not set or not an absolute path: name the destination with --dir");
  }

  auto video = VideoFile::open(path);
  if (!video.ok()) return usageError(context, video.error().message());
  auto filename = telegramFilename(path, video.value().modified());
  if (!filename.ok()) return usageError(context, filename.error().message());
  auto command = hostCommandOf(context, arguments);
  if (!command.ok()) return hostCommandFailure(context, arguments, command.error());
  auto id = newJobID();
  if (!id.ok()) return failure(context, id.error().message(), exitErrorReply);

  if (Error e = catchInterruptions()) return failure(context, e.message(), exitErrorReply);
  const NewFolders newFolders(directory, *chat);
  auto session = HostSession::start(command.value(), hostOrigin());
  if (!session.ok())
    return failure(context, joinText({"cannot start the host: ", session.error().message()}),
                   exitHostFailed);
  const Json request =
      receiveTelegramRequest(id.value(), directory, *chat, filename.value(), video.value().size());
  const Outcome streamed =
      stream(context.out, context.err, session.value(), video.value(), id.value(), request);
  // The host has ended after Ctrl-C, its partial file removed.
  if (streamed.failed() && interruption() != 0) newFolders.removeEmpty();
  if (!streamed.message.empty())
    (void)failure(context,
                  streamed.leftovers ? joinText({streamed.message, " ", context.command("clean")})
                                     : streamed.message,
                  streamed.status);
  if (streamed.failed()) return streamed.status;

  const std::string received =
      context.out.terminal()
          ? joinText({"saved as job ", id.value(), " (", filename.value(), ")"})
          : joinText({id.value(), " received ", std::to_string(video.value().size())});
  if (Error e = context.out.line(received)) return exitErrorReply;
  // Saved while Ctrl-C waited for it: nothing is left to follow.
  if (interruption() != 0) return exitSuccess;
  return followJobs(context, command.value(), {id.value()});
}

}  // namespace tavolin::cli
