#pragma once

#include <string_view>

#include "base/error.h"

namespace tavolin {

// Flushes an open file's data to stable storage, through the drive's own cache where the system
// can ask for that. path only names the file in an error message.
Error fullSync(int fd, std::string_view path = {});

// The pieces each system's fullSync is made of.

// fsync, retried when a signal interrupts it.
Error fsyncFile(int fd, std::string_view path);

// A flush stronger than fsync: 0 on success, -1 with errno set on failure.
using StrongFlush = int (*)(int fd);

// Whether a strong flush that failed with error is one the file system does not offer (ENOTTY,
// ENOTSUP, EOPNOTSUPP, EINVAL, and ENOSYS as FUSE volumes answer), so that fsync is the best
// there is. Any other failure, EIO
// above all, means the data may not have reached the disk.
bool strongFlushUnsupported(int error);

// Flushes with strongFlush (named call in an error message), retried when interrupted; where the
// file system does not offer it, with fsync instead. Any other failure of strongFlush is the
// result: an fsync that succeeds afterwards must not hide it.
Error strongSync(int fd, std::string_view path, std::string_view call, StrongFlush strongFlush);

}  // namespace tavolin
