#pragma once

#include <sys/stat.h>

#include <chrono>

namespace tavolin {

// A point in wall-clock time with the file system's full precision.
using FileTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The last modification time of a file, from its status.
FileTime modificationTime(const struct stat& status);

}  // namespace tavolin
