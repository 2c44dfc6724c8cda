#pragma once

// Byte streams: the browser channel in the product, memory in tests and the fuzzer.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolin {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to size bytes; 0 means the input has ended.
  virtual Result<std::size_t> readSome(char* buffer, std::size_t size) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of bytes or fails.
  virtual Error write(std::string_view bytes) = 0;
};

// Fills buffer completely. An input that ends first gives an end-of-input error: "EOF" when
// nothing was read, "unexpected EOF" part way.
Error readFull(Reader& in, char* buffer, std::size_t size);

class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  Result<std::size_t> readSome(char* buffer, std::size_t size) override;
  std::size_t consumed() const { return pos_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

class StringWriter final : public Writer {
 public:
  Error write(std::string_view bytes) override {
    text += bytes;
    return Error::none();
  }
  std::string text;
};

}  // namespace tavolin
