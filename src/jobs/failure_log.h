#pragma once

// The failure log of a download job, "<ID>.log" in the application folder: why the job ended in
// "error", kept for the person who asks (tavolin-nm shows it; the host never sends it). Text
// lines: the last lines the downloader wrote to its standard error, then the worker's own reason.
// No cookie value of the request is ever in it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolin {

// The most a failure log holds; its oldest lines go first. Far below the job-file bound.
inline constexpr std::size_t maxFailureLogBytes = 32 * 1024;

// What takes the place of a secret in a failure log.
inline constexpr std::string_view hiddenSecret = "[cookie value]";

// text with every occurrence of every non-empty secret replaced by hiddenSecret; where
// occurrences touch or overlap, the whole run they cover is replaced once.
std::string withoutSecrets(std::string_view text, const std::vector<std::string>& secrets);

// The lines of a failure log: those of output (a carriage return inside a line joins its pieces
// with one blank, as yt-dlp's "ERROR: \r[download] Got error" means; blank lines are dropped),
// where output is the end of a longer text when cut is true (its first piece, part of a line, is
// dropped), then reason when it is not empty. The secrets are hidden everywhere, and the oldest
// lines dropped until the text is at most maxFailureLogBytes (a single line longer than that keeps
// its end).
std::vector<std::string> failureLogLines(std::string_view output, bool cut, std::string_view reason,
                                         const std::vector<std::string>& secrets);

// Writes lines, each ending in a newline, as the failure log at path (whole, mode 0600).
Error writeFailureLog(const std::string& path, const std::vector<std::string>& lines);

// The lines of the failure log at path, read with the job-file bound; blank lines dropped.
Result<std::vector<std::string>> readFailureLog(const std::string& path);

// The line that says best why the job failed: the first that begins "ERROR:", else the last one;
// empty when there are none.
std::string failureReason(const std::vector<std::string>& lines);

}  // namespace tavolin
