#include "jobs/download_status.h"

#include <charconv>
#include <optional>
#include <utility>

#include "jobs/write_file.h"

namespace tavolin {

namespace {

void appendInteger(std::string& out, std::int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

}  // namespace

// Written directly rather than through a Json tree: a statusBatch reply holds up to 250 of these.
Error appendJson(std::string& out, const downloadStatus& status) {
  out += "{\"state\":";
  appendJsonString(out, status.State);
  if (!status.Message.empty()) {
    out += ",\"message\":";
    appendJsonString(out, status.Message);
  }
  if (!status.Files.empty()) {
    out += ",\"files\":[";
    for (std::size_t i = 0; i < status.Files.size(); ++i) {
      if (i > 0) out += ',';
      appendJsonString(out, status.Files[i]);
    }
    out += ']';
  }
  out += status.FilesExist ? ",\"filesExist\":true" : ",\"filesExist\":false";
  if (status.TotalBytes != 0) {
    out += ",\"totalBytes\":";
    appendInteger(out, status.TotalBytes);
  }
  if (status.DownloadedBytes != 0) {
    out += ",\"downloadedBytes\":";
    appendInteger(out, status.DownloadedBytes);
  }
  if (status.Progress != 0) {
    out += ",\"progress\":";
    if (Error e = appendJsonNumber(out, status.Progress)) return e;
  }
  if (status.CanCancel) out += ",\"canCancel\":true";
  if (status.Cancelling) out += ",\"cancelling\":true";
  out += '}';
  return Error::none();
}

Result<std::string> encodeJson(const downloadStatus& status) {
  std::string out;
  if (Error e = appendJson(out, status)) return e;
  return out;
}

Error writeJSON(const std::string& path, const downloadStatus& status) {
  auto text = encodeJson(status);
  if (!text.ok()) return text.error();
  return writeFile(path, text.value(), 0600);
}

Error decodeJsonField(JsonCursor& in, std::string_view field, JsonTextList& out) {
  std::optional<std::vector<std::string>> list;
  if (Error e = decodeJsonField(in, field, list)) return e;
  out.items = list ? std::move(*list) : std::vector<std::string>();
  return Error::none();
}

}  // namespace tavolin
