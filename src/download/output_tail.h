#pragma once

// The end of a stream that may be long: the downloader's standard error, kept so that a failed
// download can say why. Memory stays at most the bound whatever the stream's length.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin {

// How much of the downloader's standard error is kept: its last 16 KiB.
inline constexpr std::size_t maxKeptErrorBytes = 16 * 1024;

class OutputTail {
 public:
  explicit OutputTail(std::size_t bound = maxKeptErrorBytes) : bound_(bound) {
    ring_.reserve(bound);
  }

  void feed(std::string_view bytes);
  // The kept bytes, oldest first.
  std::string text() const;
  // Whether bytes before the kept ones were dropped.
  bool cut() const { return cut_; }

 private:
  std::size_t bound_;
  std::string ring_;       // grows to bound_, then is overwritten from start_ on
  std::size_t start_ = 0;  // where the oldest byte is once the ring is full
  bool cut_ = false;
};

}  // namespace tavolin
