#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// Standard base64 (RFC 4648) with padding.
std::string encodeBase64(std::string_view bytes);

// Decodes standard base64 with padding. Carriage returns and line feeds are skipped; any other
// character outside the alphabet, a wrong length or misplaced padding is an error.
Result<std::string> decodeBase64(std::string_view text);

// The same decoding into out, which must have room for text.size() / 4 * 3 bytes; returns the
// number of bytes written. out may be text.data() itself: every byte is written behind the
// input already read, so a buffer can be decoded in place. On failure out holds an arbitrary
// part of the bytes.
Result<std::size_t> decodeBase64Into(std::string_view text, char* out);

}  // namespace tavolin
