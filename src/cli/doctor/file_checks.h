#pragma once

// What this user may do with a file, told from its permission bits and owner rather than by
// trying, so that the answer is the user's even when the doctor runs as root (which may do
// anything the bits forbid).

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin::cli {

// The owner's, group's or others' execute bit, whichever class this process's effective user
// falls in.
bool executableByUs(const struct stat& status);
// The same for the write bit; and the file system must not be mounted read-only.
bool writableByUs(const std::string& path, const struct stat& status);
// The same for both the read and the execute (search) bit: a folder this user can open.
bool openableByUs(const struct stat& status);
// Whether path is on a file system mounted read-only.
bool onReadOnlyMount(const std::string& path);

// "0755": the permission bits in octal.
std::string modeText(mode_t mode);

// path in single quotes for a shell, for the commands a mend suggests.
std::string shellQuoted(std::string_view path);

// The whole of a small regular file: links followed, never blocking on a FIFO or device, and
// refused when larger than maxSize bytes.
Result<std::string> readSmallFile(const std::string& path, std::size_t maxSize);

}  // namespace tavolin::cli
