#include "cli/help.h"

namespace tavolin::cli {

const std::string_view helpText =
    R"(tavolin-nm: talk to the tavolin native-messaging host as the browser extension does.

Usage:
  tavolin-nm [--host "CMD ARGS"] send JSON
      Send one request (as typed) and print the reply as indented JSON.
  tavolin-nm [--host "CMD ARGS"] watch ID...
      Ask "statusBatch" twice a second and show each job until it ends: a
      progress bar a job on a terminal, otherwise one line a change:
        ID STATE PERCENT DOWNLOADED/TOTAL [FILE | MESSAGE]
  tavolin-nm [--host "CMD ARGS"] download URL [--dir D] [--title T]
      Start a download (D: the destination folder, default ~/Downloads), then
      watch it.
  tavolin-nm [--host "CMD ARGS"] save-telegram FILE --chat NAME [--dir D]
      Stream a video to the host in 512 KiB chunks as the extension saves a
      Telegram video, into D/Telegram/NAME, then watch the job. NAME must end
      in "_" and the chat's number, such as "Some Chat_42".
  tavolin-nm doctor
      Check the installation: the browsers' host manifests, the application
      folder, the tools, job files left behind, and a round trip to the host.
      Each problem says what the browser shows ("Native host not found",
      "Native host has exited") and how to mend it.
  tavolin-nm clean
      Remove what jobs that are over left in the folders they wrote to (the
      destination folders and the Telegram chat folders their job files
      name): hidden work folders (.tavolin-ID-XXXXXX), partial files
      (.tavolin-ID-XXXXXX.partial) and unfinished copies
      (.tavolin-ID-XXXXXX.copy). A job is over when its lock is free; a job
      still running keeps its files. Prints each one removed with its size,
      and the total.

Options:
  --host "CMD ARGS"  start this command line instead of the installed host
                     (~/Library/Application Support/TavolinVideoDownloader/
                     tavolin-host); split as a shell splits words; the
                     extension origin is added as its last argument
  -h, --help         show this text
  --version          show the version of tavolin-nm and of the host it
                     belongs to (alone)

Exit status:
  0   success (doctor: every check passed)
  1   the host answered an error reply, or the work could not be completed
      (doctor: some check found a problem)
  2   the host could not be started, died, or answered no whole frame; its
      exit status or signal and its standard error are printed
  3   a watched job ended as "error" or "cancelled"
  64  usage error: unknown option, missing value, bad FILE, chat name or ID
)";

}  // namespace tavolin::cli
