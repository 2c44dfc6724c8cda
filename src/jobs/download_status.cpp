#include "jobs/download_status.h"

#include <optional>
#include <utility>

#include "jobs/write_file.h"

namespace tavolin {

Json toJson(const downloadStatus& status) {
  JsonMembers members;
  members.emplace_back("state", status.State);
  if (!status.Message.empty()) members.emplace_back("message", status.Message);
  if (!status.Files.empty()) members.emplace_back("files", Json::strings(status.Files));
  members.emplace_back("filesExist", status.FilesExist);
  if (status.TotalBytes != 0) members.emplace_back("totalBytes", status.TotalBytes);
  if (status.DownloadedBytes != 0) members.emplace_back("downloadedBytes", status.DownloadedBytes);
  if (status.Progress != 0) members.emplace_back("progress", status.Progress);
  if (status.CanCancel) members.emplace_back("canCancel", true);
  if (status.Cancelling) members.emplace_back("cancelling", true);
  return Json::object(std::move(members));
}

Error writeJSON(const std::string& path, const downloadStatus& status) {
  return writeJSON(path, toJson(status));
}

Error decodeJsonField(JsonCursor& in, std::string_view field, JsonTextList& out) {
  std::optional<std::vector<std::string>> list;
  if (Error e = decodeJsonField(in, field, list)) return e;
  out.items = list ? std::move(*list) : std::vector<std::string>();
  return Error::none();
}

}  // namespace tavolin
