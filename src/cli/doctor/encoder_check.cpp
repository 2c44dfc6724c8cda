#include "cli/doctor/encoder_check.h"

#include "base/folders.h"
#include "base/path.h"
#include "cli/doctor/tool_check.h"
#include "cli/text.h"
#include "platform/run_command.h"
#include "platform/seams.h"

namespace tavolin::cli {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool isFlag(char c) {
  return (c >= 'A' && c <= 'Z') || c == '.';
}

// The word that starts at or after line[at] (blanks skipped), moving at past it.
std::string_view nextWord(std::string_view line, std::size_t& at) {
  while (at < line.size() && isBlank(line[at])) ++at;
  const std::size_t start = at;
  while (at < line.size() && !isBlank(line[at])) ++at;
  return line.substr(start, at - start);
}

bool isEncoderLine(std::string_view line, std::string_view name) {
  std::size_t at = 0;
  const std::string_view flags = nextWord(line, at);
  if (flags.empty()) return false;
  for (char c : flags)
    if (!isFlag(c)) return false;
  return nextWord(line, at) == name;
}

constexpr std::string_view encodersCommand = "-hide_banner -encoders";

// Why the encoder matters, for the details of a problem.
std::string consequence() {
  return joinText({"videos that are not MP4 (WebM, VP9) are re-encoded to MP4 with ",
                   videoToolboxEncoder, ": without it their downloads fail"});
}

std::string mend() {
  return joinText({"the package's ffmpeg has ", videoToolboxEncoder, ": ", reinstallMend});
}

}  // namespace

bool listsEncoder(std::string_view listing, std::string_view name) {
  if (listing.size() >= maxEncoderListing) {
    // Cut where the bound was reached: the piece after the last line end may be part of a line.
    listing = listing.substr(0, maxEncoderListing);
    const std::size_t lastEnd = listing.rfind('\n');
    listing = lastEnd == std::string_view::npos ? std::string_view() : listing.substr(0, lastEnd);
  }
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    if (isEncoderLine(listing.substr(0, end), name)) return true;
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
  }
  return false;
}

Check checkEncoder(const std::string& applicationFolder, bool ffmpegWorks) {
  Check check;
  check.name = "ffmpeg encoder";
  check.ok = false;
  check.mend = mend();
  if (!ffmpegWorks) {
    check.summary = "not checked without a working ffmpeg";
    return check;
  }
  const std::string path = joinPath({toolFolderOf(applicationFolder), "ffmpeg"});
  const std::string command = joinText({path, " ", encodersCommand});
  auto run = runWithTimeLimit(path, {"-hide_banner", "-encoders"}, timeLimit(toolVersionLimit),
                              maxEncoderListing);
  if (run.ok() && !run.value().timedOut && run.value().exitStatus == 0) {
    if (listsEncoder(run.value().out, videoToolboxEncoder)) {
      check.ok = true;
      check.mend.clear();
      check.summary = std::string(videoToolboxEncoder);
      check.details = {"videos that are not MP4 (WebM, VP9) are re-encoded to MP4 with it"};
      return check;
    }
    check.summary = joinText({"no ", videoToolboxEncoder});
    check.details = {
        joinText({command, " does not list ", videoToolboxEncoder}),
        joinText({"videos that are not MP4 (WebM, VP9) are re-encoded to MP4 with that encoder, "
                  "so their downloads fail"}),
        "the extension shows \"Download failed.\" for them"};
    return check;
  }

  check.summary = "the encoders cannot be listed";
  if (!run.ok()) {
    check.details = {joinText({command, " cannot be run: ", run.error().message()})};
  } else if (run.value().timedOut) {
    check.details = {joinText(
        {command, " did not finish within ", std::to_string(toolVersionLimit.count()), " s"})};
  } else {
    check.details = {
        joinText({command, " failed (",
                  run.value().exitStatus < 0
                      ? std::string("ended by a signal")
                      : joinText({"exit status ", std::to_string(run.value().exitStatus)}),
                  ")"})};
  }
  check.details.push_back(consequence());
  return check;
}

}  // namespace tavolin::cli
