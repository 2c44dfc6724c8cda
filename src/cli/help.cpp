#include "cli/help.h"

#include "cli/text.h"

namespace tavolin::cli {

const std::string_view helpText =
    R"(tavolin-nm: talk to the tavolin native-messaging host as the browser extension
does.

Usage:
  tavolin-nm [--host "CMD ARGS"] send JSON|-|@FILE
      Send one request and print the reply as indented JSON: JSON as typed,
      "-" the request read from standard input, @FILE the one in FILE (2 to
      1048576 bytes). When the host ends without a reply to a request that
      is not an object, or has a member of the wrong type, a hint says so.
  tavolin-nm [--host "CMD ARGS"] watch ID...
      Ask "statusBatch" twice a second and show each job until it ends: a
      progress bar a job on a terminal, otherwise one line a change:
        ID STATE PERCENT DOWNLOADED/TOTAL [FILE | MESSAGE]
      Under a job that ended "error", the lines of its failure log (ID.log
      in the application folder: the downloader's last words), indented.
      Ctrl-C stops watching; the jobs go on, and their IDs are printed with
      the commands that follow and cancel them.
  tavolin-nm [--host "CMD ARGS"] cancel ID...
      Ask the host to stop each job ("cancel"), as the extension's button
      does; prints "ID cancel requested" for each one asked, the host's
      refusal for the others.
  tavolin-nm [--host "CMD ARGS"] download URL [--dir D] [--title T] [--no-wait]
      Start a download (D: the destination folder, default ~/Downloads), then
      watch it; with --no-wait, print the job's ID alone and return.
  tavolin-nm [--host "CMD ARGS"] save-telegram FILE --chat NAME [--dir D]
      Stream a video to the host in 512 KiB chunks as the extension saves a
      Telegram video, into D/Telegram/NAME, then watch the job. NAME must end
      in "_" and the chat's number, such as "Some Chat_42". Ctrl-C while it
      is sent tells the host to drop the video, which leaves nothing in the
      chat folder; once the host is placing the video it is waited for (a
      second Ctrl-C stops it at once).
  tavolin-nm doctor
      Check the installation: the application folder, the browsers' host
      manifests, managed policies against user-level hosts or this host,
      the other Chromium browsers, the tools, yt-dlp's age and ffmpeg's
      encoder, a round trip to the host, and job files left behind. A status
      line a check, with what was found below it, wrapped to the terminal's
      width (80 columns where it has none); each problem says what the
      browser shows ("Specified native messaging host not found.", "Native
      host has exited.") and how to mend it, and what fails only because of
      it is told under it. Under the job files, the latest failed download
      and the reason its log gives.
  tavolin-nm clean
      Remove what jobs that are over left in the folders they wrote to (the
      destination folders and the Telegram chat folders their job files
      name): hidden work folders (.tavolin-ID-XXXXXX), partial files
      (.tavolin-ID-XXXXXX.partial) and unfinished copies
      (.tavolin-ID-XXXXXX.copy). A job is over when its lock is free; a job
      still running keeps its files. Prints each one removed with its size,
      and the total.
  tavolin-nm register [BROWSER...]
      Register the installed host with other Chromium browsers: write the
      manifest that install.command writes for Google Chrome and Microsoft
      Edge into each browser's folder of hosts. BROWSER is one of
      chrome-beta, chrome-dev, chrome-canary, chromium, brave, vivaldi,
      edge-beta, edge-dev, edge-canary, or chrome or edge (to write their
      manifest again); without BROWSER, every one of the first nine that is
      present (its folder in ~/Library/Application Support exists). An
      unknown BROWSER is a usage error and writes nothing; one named but not
      present is an error (status 1), and the others named are still
      registered. Prints each manifest written.
  tavolin-nm uninstall [--all]
      Remove the installation: the host manifests of every browser, the
      installed tavolin-host and tavolin-nm, and the tools in its bin folder.
      The job files in the application folder (failure logs ID.log among
      them) are kept (the extension's list of downloads); with --all they
      go too, after what their jobs left in the folders they wrote to (as
      clean removes it), and then the application folder. Videos are never
      touched. Refuses, removing nothing, while a job is running. Prints
      each thing removed or left.
  tavolin-nm update-tools
      Bring the installed yt-dlp up to date with its own updater (yt-dlp -U,
      at most 5 minutes): it runs on a copy beside the installed one, which
      takes its place only when it then tells its version. On any failure
      the installed yt-dlp is kept as it was. Sites change often, and a
      yt-dlp some months old stops working with them; doctor says when it
      is more than 90 days old.
  tavolin-nm help [COMMAND]
      Show this text, or the part about COMMAND (as "COMMAND --help" does).

Options:
  --host "CMD ARGS"  start this command line instead of the installed host
                     (~/Library/Application Support/TavolinVideoDownloader/
                     tavolin-host); split as a shell splits words, so a path
                     with a space is quoted inside the value, as in
                     --host "'/path with space/tavolin-host' --flag"; the
                     extension origin is added as its last argument. The
                     host runs as the browser starts it: in its own folder
                     (that of the last word naming a file), with
                     PATH=/usr/bin:/bin:/usr/sbin:/sbin
  -h, --help         show this text (after a command: the part about it)
  --version          show the version of tavolin-nm and of the host it
                     belongs to (alone)

An ID is the job's 32 hexadecimal digits, or a start of them that one job
(a status file in the application folder) alone has, such as the 8 that a
progress bar shows.

Exit status:
  0   success (doctor: every check passed)
  1   the host answered an error reply, or the work could not be completed
      (doctor: some check found a problem)
  2   the host could not be started, died, or answered no whole frame; its
      exit status or signal and its standard error are printed
  3   a watched job ended as "error" or "cancelled"
  64  usage error: unknown option, missing value, bad FILE, chat name or ID
      (also an ID start that no job or several jobs have)
  Ended by Ctrl-C (or SIGTERM, SIGHUP), tavolin-nm ends by that signal once
  its work is left in order: a shell shows 130 for Ctrl-C.
)";

namespace {

constexpr std::string_view entryStart = "  tavolin-nm ";
constexpr std::string_view hostOption = "[--host \"CMD ARGS\"] ";

// The command word of an entry's first line ("send" of "  tavolin-nm [--host ...] send JSON").
std::string_view commandOf(std::string_view line) {
  line.remove_prefix(entryStart.size());
  if (line.starts_with(hostOption)) line.remove_prefix(hostOption.size());
  return line.substr(0, line.find(' '));
}

}  // namespace

std::optional<std::string> commandHelp(std::string_view command, std::string_view nm) {
  std::string entry;
  bool inEntry = false;
  std::string_view text = helpText;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with(entryStart)) {
      if (inEntry) break;
      inEntry = commandOf(line) == command;
    } else if (inEntry && !line.starts_with("      ")) {
      break;
    }
    if (inEntry) entry.append(joinText({line, "\n"}));
  }
  if (entry.empty()) return std::nullopt;
  return joinText({"Usage:\n", entry, "\nFor the options and exit statuses, run: ", nm, " help\n"});
}

}  // namespace tavolin::cli
