#include "download/download_progress.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tavolin {

namespace {

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  if (a > std::numeric_limits<std::int64_t>::max() - b)
    return std::numeric_limits<std::int64_t>::max();
  return a + b;
}

// The last element of a path.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One of the files of a download whose video and audio are merged afterwards: the downloader
// names them "video.f<format>.<ext>" after the output name "video.<ext>".
bool isMergedPart(std::string_view file) {
  constexpr std::string_view start = "video.f";
  const std::string_view name = baseName(file);
  if (!name.starts_with(start)) return false;
  const std::size_t dot = name.find('.', start.size());
  return dot != std::string_view::npos && dot > start.size() && dot + 1 < name.size();
}

// The share of the current file that is done, from 0 to 1, where the line tells it.
std::optional<double> fileShare(const ProgressReading& r, std::int64_t downloaded) {
  if (r.total >= 1)
    return std::min(1.0, static_cast<double>(downloaded) / static_cast<double>(r.total));
  std::optional<double> bytes;
  if (r.estimate > downloaded)
    bytes = static_cast<double>(downloaded) / static_cast<double>(r.estimate);
  if (!r.fragments || *r.fragments < 1 || !r.fragmentsDone || *r.fragmentsDone < 0) return bytes;
  const auto fragments = static_cast<double>(*r.fragments);
  const auto done = static_cast<double>(std::min(*r.fragmentsDone, *r.fragments));
  const double low = done / fragments;
  const double high = std::min(done + 1, fragments) / fragments;
  if (bytes && *bytes >= low && *bytes <= high) return bytes;
  return low;
}

}  // namespace

void DownloadProgress::take(const ProgressReading& reading) {
  const std::int64_t downloaded = std::max<std::int64_t>(reading.downloaded, 0);
  if (!reading.file.empty() && reading.file != file_) {
    if (!file_.empty()) {
      // The file before is whole: its size is what it last showed, or its total if larger.
      doneBytes_ = saturatingSum(doneBytes_, std::max(downloaded_, total_));
      ++fileIndex_;
    }
    file_.assign(reading.file);
    if (isMergedPart(file_)) files_ = std::max<std::int64_t>(files_, 2);
    files_ = std::max(files_, fileIndex_ + 1);
  }
  downloaded_ = downloaded;
  // A total the bytes have passed is not one; an estimate the bytes have caught up with says
  // nothing about what is still to come.
  if (reading.total >= 1)
    total_ = std::max(reading.total, downloaded);
  else
    total_ = reading.estimate > downloaded ? reading.estimate : 0;

  const std::optional<double> share = fileShare(reading, downloaded);
  const double whole =
      (static_cast<double>(fileIndex_) + share.value_or(0)) / static_cast<double>(files_);
  if (share || fileIndex_ > 0)
    progress_ = std::max(progress_, std::min(runningProgressLimit, whole * 100));
}

void DownloadProgress::report(downloadStatus& running) const {
  running.DownloadedBytes = saturatingSum(doneBytes_, downloaded_);
  running.TotalBytes = total_ >= 1 ? saturatingSum(doneBytes_, total_) : 0;
  running.Progress = progress_;
}

}  // namespace tavolin
