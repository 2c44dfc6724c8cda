#pragma once

#include <string>

#include "base/json.h"

namespace tavolin {

// A reply object: members are written in ascending byte order of their names.
using response = JsonMap;

// The reply for a failed action: the single member "error".
inline response errorReply(const std::string& text) {
  return response{{"error", Json(text)}};
}

}  // namespace tavolin
