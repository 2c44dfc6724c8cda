#pragma once

// The names "save-telegram" hands the host, checked with the host's own rules before the host
// is started.

#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin::cli {

// The Filename for a video file at path, saved at local time when:
// "<stem>_<YYYYMMDD>-<HHMM><extension>", the extension in lower case. Characters the host refuses
// in a name ("/", "\", ":" and control characters) become "_", and the stem is shortened (never
// inside a UTF-8 sequence) so that the whole stays within the host's 240 bytes. Fails when the
// extension is not one of the host's video extensions.
Result<std::string> telegramFilename(std::string_view path, std::time_t when);

// Whether the host would take chat as the per-chat Folder; the error explains the rule.
Error checkChatName(std::string_view chat);

}  // namespace tavolin::cli
