#pragma once

// Renaming that claims the new name only if it is free.

namespace tavolin {

// Renames from to to in one atomic step, refusing when to exists. Returns 0, or the error
// number: EEXIST when the name is taken; EINVAL, ENOTSUP, EOPNOTSUPP or ENOSYS (see renameRefused)
// where the file system or the system cannot rename this way. One implementation per system.
int renameExclusive(const char* from, const char* to);

// Whether an error number of renameExclusive means that this way of renaming is not available
// here, rather than that this rename failed.
bool renameRefused(int error);

}  // namespace tavolin
