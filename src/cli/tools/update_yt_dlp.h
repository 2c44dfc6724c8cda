#pragma once

// Bringing the installed yt-dlp up to date with its own updater (yt-dlp -U), without ever
// leaving the installed program broken: the updater runs on a copy beside it, and the copy takes
// the installed program's place only once it has been seen to tell its version.

#include <chrono>
#include <string>
#include <vector>

namespace tavolin::cli {

// How long yt-dlp -U may take: it asks for the latest release and downloads it.
inline constexpr std::chrono::minutes ytDlpUpdateLimit{5};

// The most lines of yt-dlp -U's output kept to show why it failed.
inline constexpr std::size_t shownUpdateLines = 10;

enum class UpdateOutcome {
  updated,       // the installed yt-dlp was replaced by a newer version
  upToDate,      // yt-dlp -U left the version as it was; the installed file is untouched
  notUpdated,    // something failed; the installed file is untouched
  notInstalled,  // the tool folder holds no yt-dlp
};

struct YtDlpUpdate {
  UpdateOutcome outcome = UpdateOutcome::notUpdated;
  std::string path;                    // the installed yt-dlp
  std::string before;                  // its version line before ("" where it told none)
  std::string after;                   // the version line of the update, where it told one
  std::string reason;                  // notUpdated, notInstalled: why
  std::vector<std::string> lastLines;  // notUpdated: the last lines yt-dlp -U printed, if it ran
};

// Updates the yt-dlp in the tool folder of applicationFolder:
//  1. it asks the installed yt-dlp for its version (--version, within toolVersionLimit);
//  2. copies it to a new file ".tavolin-<random>" in the tool folder, mode 0700;
//  3. runs the copy with "-U" alone, in a process group of its own, for at most
//     ytDlpUpdateLimit, with both its outputs kept up to a bound; the updater replaces the file
//     it runs from, the copy;
//  4. checks that the copy is still a regular file that tells a version (exit status 0 and a
//     first line) within toolVersionLimit;
//  5. when that version differs from the one before, flushes the copy to stable storage and
//     renames it over the installed yt-dlp.
// The copy and what the updater left beside it (its names begin with the copy's name and ".")
// are gone afterwards in every case. A caught interruption (cli/interruption.h) ends the
// updater's group at once, and nothing is replaced.
YtDlpUpdate updateYtDlp(const std::string& applicationFolder);

}  // namespace tavolin::cli
