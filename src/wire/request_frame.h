#pragma once

// Frames in the browser's direction, for the programs that play the browser's part: the support
// tool and the tests. The frame is the one readFrame reads: a 4-byte length in native byte
// order, then the JSON body.

#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/stream.h"

namespace tavolin {

// Writes body, a JSON text, as one request frame in a single write. Fails with "invalid native
// message size", writing nothing, when the body is shorter than minRequestSize or longer than
// maxFrameSize.
Error writeRequestText(Writer& out, std::string_view body);

// Encodes request compactly and writes it as one frame. Fails, writing nothing, when it cannot be
// encoded (NaN, infinities) or its text is out of the request bounds.
Error writeRequest(Writer& out, const Json& request);

}  // namespace tavolin
