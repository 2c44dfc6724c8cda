#include "cli/watch/follow_jobs.h"

#include <thread>

#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/requests.h"
#include "cli/text.h"
#include "cli/watch/job_board.h"

namespace tavolin::cli {

namespace {

Colour colourOf(LineTone tone) {
  switch (tone) {
    case LineTone::good:
      return Colour::green;
    case LineTone::bad:
      return Colour::red;
    case LineTone::warning:
      return Colour::yellow;
    case LineTone::normal:
      break;
  }
  return Colour::none;
}

// The board on a terminal: every line rewritten in place on each poll.
class TerminalBoard {
 public:
  explicit TerminalBoard(Console& out) : out_(out) {}

  Error draw(const JobBoard& board, Clock::time_point now) {
    std::string text;
    if (drawn_ > 0) text.append(cursorUp(drawn_));
    const std::size_t width = out_.width();
    for (const auto& job : board.jobs()) {
      const TerminalLine line = terminalLine(job, now, width);
      text.append(clearLine);
      text.append(out_.paint(line.text, colourOf(line.tone)));
      text += '\n';
    }
    drawn_ = board.jobs().size();
    return out_.write(text);
  }

 private:
  Console& out_;
  std::size_t drawn_ = 0;
};

}  // namespace

int followJobs(Context& context, const std::vector<std::string>& hostCommand,
               const std::vector<std::string>& ids) {
  JobBoard board(ids);
  // Lines are redrawn in place only while they all fit on the screen.
  const bool redraw = context.out.terminal() && ids.size() < context.out.height();
  TerminalBoard screen(context.out);
  const Json request = statusBatchRequest(ids);
  auto next = Clock::now();
  for (;;) {
    const auto answer =
        askForReply(context, hostCommand, request, pollLimit, "the host answered: ");
    if (!answer.reply) return answer.status;

    const auto now = Clock::now();
    const auto changed = board.update(answer.reply->statuses.items, now);
    if (redraw) {
      if (Error e = screen.draw(board, now)) return exitErrorReply;
    } else {
      for (std::size_t i : changed) {
        if (Error e = context.out.line(plainLine(board.jobs()[i]))) return exitErrorReply;
      }
    }
    if (board.allEnded()) return board.allDone() ? exitSuccess : exitJobFailed;

    next += pollInterval;
    if (next < Clock::now()) next = Clock::now();
    std::this_thread::sleep_until(next);
  }
}

}  // namespace tavolin::cli
