#include "jobs/placement_intent.h"

#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "jobs/job_files.h"
#include "jobs/write_file.h"
#include "platform/system_error.h"

namespace tavolin {

template <class F>
void visitJsonFields(PlacementIntent& intent, F&& f) {
  f("folder", intent.Folder);
  f("name", intent.Name);
  f("device", intent.Device);
  f("inode", intent.Inode);
  f("size", intent.Size);
}

std::string intentFilePath(std::string_view applicationFolder, std::string_view jobID) {
  std::string path(applicationFolder);
  path += '/';
  path += jobID;
  path += ".intent";
  return path;
}

Result<PlacementIntent> readIntent(const std::string& applicationFolder, std::string_view jobID) {
  const std::string path = intentFilePath(applicationFolder, jobID);
  auto text = readJobFile(path);
  if (!text.ok()) return text.error();
  PlacementIntent intent;
  if (Error e = decodeJson(text.value(), intent)) return Error(path + ": " + e.message());
  if (!intent.Folder.starts_with('/') || intent.Name.empty())
    return Error(path + ": not an intent record");
  return intent;
}

Error writeIntent(const std::string& applicationFolder, std::string_view jobID,
                  const PlacementIntent& intent) {
  return writeJSON(intentFilePath(applicationFolder, jobID),
                   Json::object({{"folder", Json(intent.Folder)},
                                 {"name", Json(intent.Name)},
                                 {"device", Json(intent.Device)},
                                 {"inode", Json(intent.Inode)},
                                 {"size", Json(intent.Size)}}));
}

Error removeIntent(const std::string& applicationFolder, std::string_view jobID) {
  const std::string path = intentFilePath(applicationFolder, jobID);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemError("unlink", path, errno);
  return Error::none();
}

}  // namespace tavolin
