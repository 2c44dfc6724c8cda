#include "cli/tools/update_yt_dlp.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/folders.h"
#include "base/path.h"
#include "cli/display/program_output.h"
#include "cli/doctor/tool_check.h"
#include "cli/interruption.h"
#include "cli/text.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/file_tree.h"
#include "platform/full_sync.h"
#include "platform/pipe.h"
#include "platform/run_command.h"
#include "platform/seams.h"
#include "platform/system_error.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t maxVersionOutput = 4096;
// What is kept of the updater's output: its end, where an error is told.
constexpr std::size_t keptUpdateOutput = 16384;
constexpr std::size_t maxShownLine = 200;

// The last count lines of text that are not blank; a carriage return ends a line too.
std::vector<std::string> lastLinesOf(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t end = text.size();
  while (end > 0 && lines.size() < count) {
    const std::size_t start = text.find_last_of("\r\n", end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view line = text.substr(from, end - from);
    if (line.find_first_not_of(" \t") != std::string_view::npos)
      lines.push_back(shownLine(line, maxShownLine));
    if (start == std::string_view::npos) break;
    end = start;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// The first line of a version answer, for messages.
std::string versionOf(std::string_view out) {
  return shownLine(firstLineOf(out), maxShownLine);
}

std::string exitText(int exitStatus) {
  return exitStatus < 0 ? std::string("ended by a signal")
                        : joinText({"exit status ", std::to_string(exitStatus)});
}

// program --version: its version line, or why it told none.
Result<std::string> askVersion(const std::string& program) {
  auto run =
      runWithTimeLimit(program, {"--version"}, timeLimit(toolVersionLimit), maxVersionOutput);
  if (!run.ok()) return Error(joinText({"it cannot be run: ", run.error().message()}));
  if (run.value().timedOut)
    return Error(joinText({"yt-dlp --version did not finish within ",
                           std::to_string(toolVersionLimit.count()), " s"}));
  if (run.value().exitStatus != 0)
    return Error(joinText({"yt-dlp --version failed (", exitText(run.value().exitStatus), ")"}));
  std::string version = versionOf(run.value().out);
  if (version.find_first_not_of(" \t") == std::string::npos)
    return Error("yt-dlp --version told no version");
  return version;
}

// Copies the file at source into the open file to, whole.
Error copyInto(const std::string& source, int to, const std::string& toPath) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!from.valid()) return systemError("open", source, errno);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", source, errno);
    if (n == 0) return Error::none();
    if (Error e = writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)), toPath))
      return e;
  }
}

// Removes the copy, whatever the updater left in its place, and what it made beside it under the
// copy's name: its ".new" download and its ".old" predecessor.
void removeCopy(const std::string& folder, const std::string& copyPath) {
  removeTree(copyPath);
  const std::string prefix = joinText({lastElement(copyPath), "."});
  std::vector<std::string> names;
  {
    FolderListing listing(folder, false);
    while (auto name = listing.next()) {
      if (name->starts_with(prefix)) names.emplace_back(*name);
    }
  }
  for (const auto& name : names) removeTree(joinPath({folder, name}));
}

struct UpdaterRun {
  bool timedOut = false;
  bool interrupted = false;
  int exitStatus = -1;  // -1 when a signal ended it
  std::string tail;     // the end of standard output and standard error, as they came
};

// Keeps the end of what was read: at most twice keptUpdateOutput bytes at any time.
void keepTail(std::string& tail, std::string_view more) {
  tail.append(more);
  if (tail.size() > 2 * keptUpdateOutput) tail.erase(0, tail.size() - keptUpdateOutput);
}

// Runs program -U in a process group of its own with both outputs on one pipe, until it ends,
// limit runs out or an interruption is caught; in the last two cases the whole group is killed,
// with whatever the program started (a bundled program's unpacked interpreter).
Result<UpdaterRun> runUpdater(const std::string& program, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  constexpr auto lookInterval = std::chrono::milliseconds(50);

  auto pipe = makePipe();
  if (!pipe.ok()) return pipe.error();
  ChildSpec launch;
  launch.program = program;
  launch.arguments = {"-U"};
  launch.standardOutput = pipe.value().writeEnd.get();
  launch.standardError = pipe.value().writeEnd.get();
  launch.newProcessGroup = true;
  auto pid = startChild(launch);
  pipe.value().writeEnd.reset();
  if (!pid.ok()) return pid.error();

  const int out = pipe.value().readEnd.get();
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  auto readAvailable = [&](UpdaterRun& run) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      keepTail(run.tail, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  };

  UpdaterRun run;
  bool outputOpen = true;
  int status = 0;
  for (;;) {
    const pid_t waited = ::waitpid(pid.value(), &status, WNOHANG);
    if (waited == pid.value()) {
      if (outputOpen) readAvailable(run);
      run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    const auto now = Clock::now();
    run.timedOut = now >= deadline;
    run.interrupted = interruptionPending();
    if (run.timedOut || run.interrupted) {
      (void)stopProcessGroup(pid.value());
      (void)waitForChild(pid.value());
      if (outputOpen) readAvailable(run);
      break;
    }
    const auto wait = std::min<Clock::duration>(deadline - now, lookInterval);
    const int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    pollfd fds[2] = {{outputOpen ? out : -1, POLLIN, 0}, {interruptionDescriptor(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, waitMs);
    if (ready > 0 && outputOpen && fds[0].revents != 0) outputOpen = readAvailable(run);
  }
  return run;
}

std::string limitText(std::chrono::minutes limit) {
  return joinText({std::to_string(limit.count()), limit.count() == 1 ? " minute" : " minutes"});
}

}  // namespace

YtDlpUpdate updateYtDlp(const std::string& applicationFolder) {
  YtDlpUpdate update;
  const std::string folder = toolFolderOf(applicationFolder);
  update.path = joinPath({folder, "yt-dlp"});
  auto status = fileStatusIfAny(update.path);
  if (!status || !S_ISREG(status->st_mode)) {
    update.outcome = UpdateOutcome::notInstalled;
    update.reason = joinText({update.path, status ? " is not a regular file" : " is missing"});
    return update;
  }
  auto before = askVersion(update.path);
  if (before.ok()) update.before = before.value();

  auto fail = [&](std::string reason) {
    update.outcome = UpdateOutcome::notUpdated;
    update.reason = std::move(reason);
    return update;
  };

  // The copy, made executable by this user alone whatever the file-creation mask.
  auto created = createTemporaryFile(folder, ".tavolin-", "", 0700);
  if (!created.ok()) return fail(joinText({"no copy could be made: ", created.error().message()}));
  const std::string copy = created.value().path;
  struct Cleanup {
    const std::string& folder;
    const std::string& copy;
    ~Cleanup() { removeCopy(folder, copy); }
  } cleanup{folder, copy};
  {
    UniqueFd fd = std::move(created.value().fd);
    Error copied = ::fchmod(fd.get(), 0700) != 0 ? systemError("fchmod", copy, errno)
                                                 : copyInto(update.path, fd.get(), copy);
    // Closed before it runs: a file open for writing cannot be executed.
    if (!copied) copied = fd.close(copy);
    if (copied) return fail(joinText({"no copy could be made: ", copied.message()}));
  }

  auto ran = runUpdater(copy, timeLimit(ytDlpUpdateLimit));
  if (!ran.ok()) return fail(joinText({"yt-dlp -U could not be started: ", ran.error().message()}));
  update.lastLines = lastLinesOf(ran.value().tail, shownUpdateLines);
  if (ran.value().interrupted) return fail("the update was interrupted");
  if (ran.value().timedOut)
    return fail(joinText({"yt-dlp -U did not finish within ", limitText(ytDlpUpdateLimit)}));
  if (ran.value().exitStatus != 0)
    return fail(joinText({"yt-dlp -U failed (", exitText(ran.value().exitStatus), ")"}));

  auto updated = linkStatus(copy);
  if (!updated.ok()) return fail("yt-dlp -U left no program behind");
  if (!S_ISREG(updated.value().st_mode))
    return fail("yt-dlp -U left something other than a regular file");
  if (::chmod(copy.c_str(), 0700) != 0)
    return fail(joinText(
        {"the update cannot be made executable: ", systemError("chmod", copy, errno).message()}));
  auto after = askVersion(copy);
  if (!after.ok())
    return fail(joinText({"the updated yt-dlp does not work: ", after.error().message()}));
  update.after = after.value();
  update.lastLines.clear();
  if (update.after == update.before) {
    update.outcome = UpdateOutcome::upToDate;
    return update;
  }

  {
    UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid())
      return fail(
          joinText({"the update cannot be kept: ", systemError("open", copy, errno).message()}));
    if (Error e = fullSync(fd.get(), copy))
      return fail(joinText({"the update cannot be kept: ", e.message()}));
  }
  if (::rename(copy.c_str(), update.path.c_str()) != 0)
    return fail(joinText({"the update cannot be put in place: ",
                          systemError("rename", update.path, errno).message()}));
  update.outcome = UpdateOutcome::updated;
  return update;
}

}  // namespace tavolin::cli
