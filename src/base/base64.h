#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

// Standard base64 (RFC 4648) with padding.
std::string encodeBase64(std::string_view bytes);

// Decodes standard base64 with padding. Carriage returns and line feeds are skipped; any other
// character outside the alphabet, a wrong length or misplaced padding is an error.
Result<std::string> decodeBase64(std::string_view text);

}  // namespace tavolin
