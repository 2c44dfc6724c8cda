#pragma once

// Writing a file that another process may be reading: the new content is written whole under a
// temporary name in the target's folder and renamed over the target, so a reader sees the old
// content or the new one, never a mixture.

#include <sys/types.h>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tavolin {

// Replaces path with data, permission bits exactly mode whatever the file-creation mask. The
// temporary file ".tavolin-<random>" is gone afterwards in every case; on failure path keeps its
// previous content. Nothing is flushed to stable storage.
Error writeFile(const std::string& path, std::string_view data, mode_t mode);

// Writes the compact JSON of value with writeFile, mode 0600. When value cannot be encoded,
// returns the encoder's error and writes nothing.
Error writeJSON(const std::string& path, const Json& value);

}  // namespace tavolin
