#include "download/worker_output.h"

#include <algorithm>

#include "download/progress_line.h"

namespace tavolin {

void ProgressQueue::offer(std::string_view line) {
  if (closed_) return;
  slot_.assign(line);
  full_ = true;
}

bool ProgressQueue::take(std::string& line) {
  if (!full_) return false;
  line.assign(slot_);
  full_ = false;
  return true;
}

void OutputLines::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t length = newline == std::string_view::npos ? bytes.size() : newline + 1;
    const std::size_t room = maxKeptLineBytes - line_.size();
    line_.append(bytes.substr(0, std::min(room, length)));
    bytes.remove_prefix(length);
    if (newline != std::string_view::npos) lineDone();
  }
}

void OutputLines::end() {
  if (!line_.empty()) lineDone();
  queue_.close();
}

void OutputLines::lineDone() {
  if (isProgressLine(line_)) queue_.offer(line_);
  line_.clear();
}

}  // namespace tavolin
