#include "cli/watch/follow_jobs.h"

#include <span>

#include "base/folders.h"
#include "cli/exit_status.h"
#include "cli/interruption.h"
#include "cli/session/host_answer.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/requests.h"
#include "cli/text.h"
#include "cli/watch/job_board.h"
#include "cli/watch/resize_signal.h"
#include "jobs/failure_log.h"
#include "jobs/job_files.h"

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

// The board on a terminal. The lines from the first job still running on are redrawn in place
// on each poll, and whenever the terminal's size changes; lines of ended jobs above it are written
// once, whole, and left as they are. A line that is redrawn is cut to the width, an ended one's
// too: none takes more than one row at the width it was drawn for, so that the rows to go back
// over are known after the terminal is widened, whether or not it wraps old lines anew.
class TerminalBoard {
 public:
  explicit TerminalBoard(Console& out) : out_(out) {}

  Error draw(const JobBoard& board, Clock::time_point now) {
    const std::size_t width = out_.width();
    std::string text;
    // Back to the first row of the lines drawn last time, counting the rows that each takes at
    // this width: more than one where a terminal narrowed since wraps them anew.
    std::size_t rows = 0;
    for (const auto& drawn : drawn_) rows += screenRows(drawn, width);
    if (rows > 0) text.append(joinText({"\r", cursorUp(rows), clearToEnd}));
    drawn_.clear();

    const std::span<const TrackedJob> jobs(board.jobs());
    std::vector<TerminalLine> lines = terminalLines(jobs.subspan(settled_), now, width);
    bool live = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      TerminalLine& line = lines[i];
      if (line.ended && !live) {
        append(text, line);
        // Written once with the line it belongs to, never redrawn.
        for (const auto& logLine : failureLogShown(jobs[settled_ + i]))
          text.append(logLine) += '\n';
        continue;
      }
      live = true;
      if (line.ended) line.text = fitToWidth(line.text, width);
      append(text, line);
      drawn_.push_back(std::move(line.text));
    }
    settled_ = jobs.size() - drawn_.size();
    return out_.write(text);
  }

 private:
  static constexpr std::string_view clearToEnd = "\x1b[J";

  void append(std::string& text, const TerminalLine& line) const {
    text.append(out_.paint(line.text, colourOf(line.tone)));
    text += '\n';
  }

  Console& out_;
  std::size_t settled_ = 0;         // leading jobs written for the last time
  std::vector<std::string> drawn_;  // the lines redrawn on the next poll, as last written
};

// Waits until deadline, drawing the board again each time the terminal's size changes; true when
// a signal was caught first (cli/interruption.h). A board that cannot be written is drawn again
// at the next poll.
bool redrawnUntil(Clock::time_point deadline, TerminalBoard& screen, const JobBoard& board) {
  for (;;) {
    const Wake wake = waitForWake(deadline);
    if (wake != Wake::resize) return wake == Wake::interruption;
    (void)takeResize();
    (void)screen.draw(board, Clock::now());
  }
}

// The failure logs are read from the application folder of the home, where the host keeps its
// job files.
FailureLogReader failureLogReader(const Context& context) {
  if (context.home.empty()) return {};
  return [folder = applicationFolderOf(context.home)](const std::string& id) {
    return readFailureLog(failureLogPath(folder, id));
  };
}

// After Ctrl-C: the jobs not yet ended go on without us; says which, and how to find them again.
void tellLeftRunning(Context& context, const JobBoard& board) {
  std::string ids;
  std::size_t count = 0;
  for (const auto& job : board.jobs()) {
    if (job.endedAt) continue;
    ids.append(count++ == 0 ? "" : " ").append(job.id);
  }
  if (count == 0) return;
  const bool one = count == 1;
  // On a terminal the echoed "^C" is written over.
  (void)context.err.write(context.err.terminal() ? "\r" : "");
  (void)context.err.line(joinText({"tavolin-nm: stopped watching; ",
                                   one ? "the download goes on: " : "the downloads go on: ", ids}));
  (void)context.err.line(joinText(
      {"  follow ", one ? "it" : "them", ":  ", context.command(joinText({"watch ", ids}))}));
  (void)context.err.line(joinText(
      {"  cancel ", one ? "it" : "them", ":  ", context.command(joinText({"cancel ", ids}))}));
}

}  // namespace

int followJobs(Context& context, const std::vector<std::string>& hostCommand,
               const std::vector<std::string>& ids) {
  JobBoard board(ids, failureLogReader(context));
  // Lines are redrawn in place only while they all fit on the screen.
  const bool redraw = context.out.terminal() && ids.size() < context.out.height();
  // Without SIGWINCH caught the next poll draws for the new size.
  if (redraw) (void)catchResizes();
  TerminalBoard screen(context.out);
  const Json request = statusBatchRequest(ids);
  auto next = Clock::now();
  for (;;) {
    const auto answer =
        askForReply(context, hostCommand, request, pollLimit, "the host answered: ");
    if (!answer.reply) {
      if (interruptionPending()) tellLeftRunning(context, board);
      return answer.status;
    }

    const auto now = Clock::now();
    const auto changed = board.update(answer.reply->statuses.items, now);
    if (redraw) {
      (void)takeResize();  // this drawing is for the size now
      if (Error e = screen.draw(board, now)) return exitErrorReply;
    } else {
      for (std::size_t i : changed) {
        std::string text = joinText({plainLine(board.jobs()[i]), "\n"});
        for (const auto& logLine : failureLogShown(board.jobs()[i])) text.append(logLine) += '\n';
        if (Error e = context.out.write(text)) return exitErrorReply;
      }
    }
    if (board.allEnded()) return board.allDone() ? exitSuccess : exitJobFailed;

    next += pollInterval;
    if (next < Clock::now()) next = Clock::now();
    if (redraw ? redrawnUntil(next, screen, board) : interruptedBefore(next)) {
      tellLeftRunning(context, board);
      return exitJobFailed;
    }
  }
}

}  // namespace tavolin::cli
