#pragma once

// The video "save-telegram" streams: opened once, read chunk by chunk from start to end.

#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"
#include "platform/file.h"

namespace tavolin::cli {

class VideoFile {
 public:
  VideoFile() = default;  // no file; what Result needs

  // Opens path for reading without blocking on a FIFO or device. Fails unless it is a regular
  // file that is not empty.
  static Result<VideoFile> open(const std::string& path);

  std::int64_t size() const { return size_; }
  std::time_t modified() const { return modified_; }

  // The next up to size bytes; fewer only at the end of the file.
  Result<std::string> read(std::size_t size);

 private:
  VideoFile(UniqueFd fd, std::int64_t size, std::time_t modified)
      : fd_(std::move(fd)), size_(size), modified_(modified) {}

  UniqueFd fd_;
  std::int64_t size_ = 0;
  std::time_t modified_ = 0;
};

}  // namespace tavolin::cli
