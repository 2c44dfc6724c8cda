#include "jobs/write_file.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

// The folder that holds path, as written ("." for a bare name).
std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes and removes the temporary file on every way out; after the rename the name is gone and
// the removal does nothing.
struct TemporaryCleanup {
  TemporaryFile& file;
  ~TemporaryCleanup() {
    file.fd.reset();
    ::unlink(file.path.c_str());
  }
};

}  // namespace

Error writeFile(const std::string& path, std::string_view data, mode_t mode) {
  auto created = createTemporaryFile(folderOf(path), ".tavolin-", "", 0600);
  if (!created.ok()) return created.error();
  TemporaryFile& temporary = created.value();
  TemporaryCleanup cleanup{temporary};

  if (::fchmod(temporary.fd.get(), mode) != 0) return systemError("fchmod", path, errno);
  if (Error e = writeAll(temporary.fd.get(), data, path)) return e;
  if (Error e = temporary.fd.close(path)) return e;
  if (::rename(temporary.path.c_str(), path.c_str()) != 0)
    return systemError("rename", path, errno);
  return Error::none();
}

Error writeJSON(const std::string& path, const Json& value) {
  auto text = encodeJson(value);
  if (!text.ok()) return text.error();
  return writeFile(path, text.value(), 0600);
}

}  // namespace tavolin
