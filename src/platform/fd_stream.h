#pragma once

// Streams over inherited file descriptors (the host's standard input and output).

#include "base/stream.h"

namespace tavolin {

class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> readSome(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tavolin
