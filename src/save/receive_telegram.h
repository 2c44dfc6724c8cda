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
// checks and a partial file ".tavolin-*.partial" exists in <Directory>/Telegram/<Folder>, then
// reads one chunk frame at a time and answers each with {"ok":true} before reading the next.
// Every chunk holds telegramChunkSize bytes, the last one the rest. On Finish the file is
// flushed, placed as Filename with saveVideo (linked, or moved where no link can be made), recorded
// as a "done" job under the request's ID, and answered with {"id":ID}. The save lock of the ID is
// held from before the check for an earlier record until the partial file is closed and removed.
//
// Returns the error that the caller answers with; none after the final answer, after an Abort
// frame (no answer) or when the input ends after {"ready":true} (no answer). The partial file is
// gone on every way out, and nothing is recorded unless the file was placed.
Error receiveTelegram(Reader& in, Writer& out, const std::string& homeFolder,
                      const std::string& applicationFolder, const message& request);

}  // namespace tavolin
