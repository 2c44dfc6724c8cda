#pragma once

#include <string>

#include "base/error.h"
#include "base/stream.h"

namespace tavolin {

// Answers one request from the browser channel: reads one frame, dispatches it and writes one
// reply. Fails, writing no reply, when the request cannot be read or decoded; fails when the
// reply cannot be encoded or written. Bytes after the request are left unread.
Error serve(Reader& in, Writer& out, const std::string& homeFolder,
            const std::string& applicationFolder);

}  // namespace tavolin
