#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "wire/message.h"

namespace tavolin {

inline constexpr std::int64_t telegramChunkSize = 524288;

// Receives a Telegram video streamed over the browser channel after the request that opened the
// exchange ("receiveTelegramDownload"). Answers {"ready":true} once the request has passed its
// checks and a partial file ".tavolin-<ID>-<6 letters or digits>.partial" exists in
// <Directory>/Telegram/<Folder>, then
// reads one chunk frame at a time and answers each with {"ok":true} before reading the next.
// Every chunk holds telegramChunkSize bytes, the last one the rest. On Finish the file is
// flushed, placed as Filename with saveVideo (linked, or moved where no link can be made), recorded
// as a "done" job under the request's ID, and answered with {"id":ID}. The save lock of the ID is
// held from before the check for an earlier record until the partial file is closed and removed.
//
// The job's intent record is written before the partial file is made and rewritten with the
// identity of the file about to take the user's name before each claim of one; it is removed
// once the status is written. A receive of the ID killed after placing its video but before
// recording it left that video and the intent record behind: when the video is streamed again,
// the file found under Filename or a numbered variant with that identity and size is recorded
// instead of placing the video again.
//
// Returns the error that the caller answers with; none after the final answer, after an Abort
// frame (no answer) or when the input ends after {"ready":true} (no answer). The partial file is
// gone on every way out, and nothing is recorded unless the file was placed.
Error receiveTelegram(Reader& in, Writer& out, const std::string& homeFolder,
                      const std::string& applicationFolder, const message& request);

}  // namespace tavolin
