/*
 * Builds whole-buffer reads out of short ones, and serves bytes from memory through the same
 * interface.
 */
#include "base/stream.h"

#include <algorithm>
#include <cstring>

namespace tavolin {

Error readFull(Reader& in, char* buffer, std::size_t size) {
  std::size_t done = 0;
  // A size of 0 succeeds without touching the reader, even at its end.
  while (done < size) {
    auto got = in.readSome(buffer + done, size - done);
    if (!got.ok()) return got.error();
    if (got.value() == 0) return Error::endOfInput(done == 0 ? "EOF" : "unexpected EOF");
    done += got.value();
  }
  return Error::none();
}

Result<std::size_t> MemoryReader::readSome(char* buffer, std::size_t size) {
  // pos_ never passes data_.size(), so the subtraction cannot wrap.
  std::size_t n = std::min(size, data_.size() - pos_);
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace tavolin
