#include "cli/session/requests.h"

#include <utility>

#include "wire/message.h"

namespace tavolin::cli {

namespace {

Json chunkFrame(std::string bytes, bool abort, bool finish) {
  return Json::object({{"Chunk", Json(Json::Bytes{std::move(bytes)})},
                       {"Abort", Json(abort)},
                       {"Finish", Json(finish)}});
}

}  // namespace

Json statusBatchRequest(const std::vector<std::string>& ids) {
  message request;
  request.Action = "statusBatch";
  if (!ids.empty()) request.IDs = ids;
  return toJson(request);
}

Json cancelRequest(const std::string& id) {
  message request;
  request.Action = "cancel";
  request.ID = id;
  return toJson(request);
}

Json downloadRequest(const std::string& url, const std::string& directory,
                     const std::string& title) {
  message request;
  request.Action = "download";
  request.URL = url;
  request.Directory = directory;
  request.Title = title;
  return toJson(request);
}

Json receiveTelegramRequest(const std::string& id, const std::string& directory,
                            const std::string& folder, const std::string& filename,
                            std::int64_t totalBytes) {
  message request;
  request.Action = "receiveTelegramDownload";
  request.ID = id;
  request.Directory = directory;
  request.Folder = folder;
  request.Filename = filename;
  request.TotalBytes = totalBytes;
  return toJson(request);
}

Json telegramChunkFrame(std::string bytes) {
  return chunkFrame(std::move(bytes), false, false);
}

Json telegramFinishFrame() {
  return chunkFrame(std::string(), false, true);
}

Json telegramAbortFrame() {
  return chunkFrame(std::string(), true, false);
}

}  // namespace tavolin::cli
