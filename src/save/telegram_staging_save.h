#pragma once

// The "saveTelegramDownload" action: a Telegram video that the browser has already downloaded
// whole into its staging folder is placed into the per-chat folder below the user's destination
// and recorded as a finished job.

#include <string>

#include "base/error.h"
#include "wire/message.h"
#include "wire/response.h"

namespace tavolin {

// Places the staging file request.Source (<staging folder "Tavolin-Telegram">/<ID><extension>,
// exactly TotalBytes long) as Directory/"Telegram"/Folder/Filename, or its first free numbered
// variant, and records job request.ID as "done" with that path. The staging file is never moved
// or changed. Replies {"id": ID}; a request whose job is already recorded "done" at the same
// place, with its file present and the same size, gets the same reply and changes nothing. The
// work is done under the job's save lock.
//
// The job's intent record is written before the video is placed and rewritten with the identity
// of the file about to take the user's name before each claim of one; it is removed once the
// status is written. A save of the ID killed after placing the video but before recording it left
// that video and the intent record behind: the repeated request records the file found under
// Filename or a numbered variant with that identity and size instead of placing it again.
// Fails, in this order, with
//   checkTelegramStagingRequest's message,
//   downloadDirectory's message,
//   the platform's error when the application folder cannot be made,
//   "This Telegram file is already being saved.",
//   "This Telegram download has already been recorded.",
//   "The Telegram staging folder is inaccessible.",
//   "The Telegram staging file is incomplete or inaccessible.",
//   the platform's error when the destination file cannot be written,
//   saveVideo's message,
//   the platform's error when the status file cannot be written (the placed file is removed).
Result<response> saveTelegram(const std::string& homeFolder, const std::string& applicationFolder,
                              const message& request);

// The tests of a request that touch no file, in order: the staging file's path, ID, Directory
// and TotalBytes ("Invalid Telegram staging file."), then Folder and Filename ("Invalid Telegram
// download filename.").
Error checkTelegramStagingRequest(const message& request);

}  // namespace tavolin
