#include "download/output_tail.h"

#include <algorithm>

namespace tavolin {

void OutputTail::feed(std::string_view bytes) {
  if (bound_ == 0) {
    cut_ = cut_ || !bytes.empty();
    return;
  }
  if (bytes.size() >= bound_) {
    cut_ = cut_ || bytes.size() > bound_ || !ring_.empty();
    ring_.assign(bytes.substr(bytes.size() - bound_));
    start_ = 0;
    return;
  }
  const std::size_t room = bound_ - ring_.size();
  if (room > 0) {
    const std::size_t now = std::min(room, bytes.size());
    ring_.append(bytes.substr(0, now));
    bytes.remove_prefix(now);
  }
  // The ring is full: each byte takes the place of the oldest.
  for (char c : bytes) {
    ring_[start_] = c;
    start_ = (start_ + 1) % bound_;
    cut_ = true;
  }
}

std::string OutputTail::text() const {
  std::string text = ring_.substr(start_);
  text.append(ring_, 0, start_);
  return text;
}

}  // namespace tavolin
