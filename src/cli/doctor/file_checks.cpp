#include "cli/doctor/file_checks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "cli/text.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

bool inOurGroups(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got <= 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The bit of the class (owner, group, others) this process's user falls in.
bool classBit(const struct stat& status, mode_t owner, mode_t group, mode_t others) {
  if (status.st_uid == ::geteuid()) return (status.st_mode & owner) != 0;
  if (inOurGroups(status.st_gid)) return (status.st_mode & group) != 0;
  return (status.st_mode & others) != 0;
}

}  // namespace

bool executableByUs(const struct stat& status) {
  return classBit(status, S_IXUSR, S_IXGRP, S_IXOTH);
}

bool writableByUs(const std::string& path, const struct stat& status) {
  // access() also answers for root, which it lets write anywhere but to a read-only mount.
  return classBit(status, S_IWUSR, S_IWGRP, S_IWOTH) && ::access(path.c_str(), W_OK) == 0;
}

bool openableByUs(const struct stat& status) {
  return classBit(status, S_IRUSR, S_IRGRP, S_IROTH) && classBit(status, S_IXUSR, S_IXGRP, S_IXOTH);
}

bool onReadOnlyMount(const std::string& path) {
  return ::access(path.c_str(), W_OK) != 0 && errno == EROFS;
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string shellQuoted(std::string_view path) {
  std::string quotedPath(1, '\'');
  for (char c : path) {
    if (c == '\'')
      quotedPath.append("'\\''");
    else
      quotedPath += c;
  }
  quotedPath += '\'';
  return quotedPath;
}

Result<std::string> readSmallFile(const std::string& path, std::size_t maxSize) {
  auto status = fileStatus(path);
  if (!status.ok()) return status.error();
  if (!S_ISREG(status.value().st_mode)) return Error(joinText({path, " is not a regular file"}));
  if (static_cast<std::size_t>(status.value().st_size) > maxSize)
    return Error(joinText({path, " is larger than ", std::to_string(maxSize), " bytes"}));
  struct stat opened {};
  auto text = readWholeFile(path, &opened);
  if (text.ok() && text.value().size() > maxSize)
    return Error(joinText({path, " is larger than ", std::to_string(maxSize), " bytes"}));
  return text;
}

}  // namespace tavolin::cli
