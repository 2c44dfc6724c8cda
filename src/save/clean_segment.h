#pragma once

#include <string_view>

namespace tavolin {

// Whether name may be used as one folder or file name: 1 to 240 bytes, not "." or "..", without
// "/", "\" or ":", and without control characters (invalid UTF-8 bytes are not control
// characters). Nothing else is refused.
bool cleanSegment(std::string_view name);

}  // namespace tavolin
