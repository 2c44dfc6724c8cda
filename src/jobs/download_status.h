#pragma once

// The status record of a job, as kept in its status file and sent in "statusBatch" replies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tavolin {

struct downloadStatus {
  std::string State{};               // "running", "done", "error" or "cancelled"
  std::string Message{};             // for "error" and "cancelled"
  std::vector<std::string> Files{};  // for "done": the placed file
  bool FilesExist = false;           // derived by readStatus; stored false
  std::int64_t TotalBytes = 0;
  std::int64_t DownloadedBytes = 0;
  double Progress = 0;      // percent
  bool CanCancel = false;   // derived by readStatus for "running"; stored false
  bool Cancelling = false;  // derived by readStatus for "running"; stored false
  std::string Directory{};  // the destination file's content; never in JSON
};

// Appends the compact JSON object: "state" and "filesExist" always, "canCancel" and
// "cancelling" only when true, every other member only when not empty or zero; Directory never.
// Fails only on a progress that is not a finite number.
Error appendJson(std::string& out, const downloadStatus& status);
Result<std::string> encodeJson(const downloadStatus& status);

// Encodes status and writes it to path whole, mode 0600.
Error writeJSON(const std::string& path, const downloadStatus& status);

// A list of text held in a plain vector, for decoding: null or absence leaves it empty.
struct JsonTextList {
  std::vector<std::string>& items;
};
Error decodeJsonField(JsonCursor& in, std::string_view field, JsonTextList& out);

// The JSON members decoded into a record (Directory is not one of them).
template <class F>
void visitJsonFields(downloadStatus& s, F&& f) {
  JsonTextList files{s.Files};
  f("state", s.State);
  f("message", s.Message);
  f("files", files);
  f("filesExist", s.FilesExist);
  f("totalBytes", s.TotalBytes);
  f("downloadedBytes", s.DownloadedBytes);
  f("progress", s.Progress);
  f("canCancel", s.CanCancel);
  f("cancelling", s.Cancelling);
}

}  // namespace tavolin
