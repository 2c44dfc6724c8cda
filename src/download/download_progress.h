#pragma once

// How far a download has come, from the downloader's progress lines, across the files it is
// written in: the share of it that is done, and bytes that a person can read.

#include <cstdint>
#include <string>

#include "download/progress_line.h"
#include "jobs/download_status.h"

namespace tavolin {

// The highest share a running download shows: 100 is for a finished job alone. Merging and
// re-encoding print nothing and may take minutes once every byte has arrived.
inline constexpr double runningProgressLimit = 99;

// Follows one download's progress lines, newest last; lines may be skipped, any number of them.
//
// The share of one file: downloaded / total where the server named the length. For a download in
// fragments, the fragments done bound it (done / fragments up to (done + 1) / fragments), and the
// bytes place it inside those bounds only where the downloader's estimate exceeds the bytes so
// far and falls inside them: an estimate the bytes have caught up with, or one that disagrees
// with the fragments, says nothing. Otherwise the share is not known and the progress stays.
//
// A download of separate video and audio is written in two files ("video.f<format>.<ext>"), one
// after the other, each counted from 0; each file has an equal part of the whole. A line that
// names another file than the one before starts the next file; the one before counts as whole.
// The bytes shown add up: the files done and the current one.
//
// Progress never decreases and stays at most runningProgressLimit.
class DownloadProgress {
 public:
  void take(const ProgressReading& reading);
  // The counts and the progress into the running status.
  void report(downloadStatus& running) const;

 private:
  std::string file_;             // the current file's name, as the lines give it
  std::int64_t fileIndex_ = 0;   // of the current file, from 0
  std::int64_t files_ = 1;       // that the download is known to be written in
  std::int64_t doneBytes_ = 0;   // of the files before the current one
  std::int64_t downloaded_ = 0;  // of the current file
  std::int64_t total_ = 0;       // of the current file; 0 when not known
  double progress_ = 0;
};

}  // namespace tavolin
