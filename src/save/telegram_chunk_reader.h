#pragma once

// The frames of a streamed Telegram file after the opening request, read one at a time into
// buffers that are kept from frame to frame: receiving a file of any size takes the memory of
// one frame and one chunk.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace tavolin {

class TelegramChunkReader {
 public:
  // Reads the next frame and decodes it as a telegramChunk (the record of wire/telegram_chunk.h,
  // under the same JSON rules), replacing what the previous frame held. Fails as readMessage
  // does: an end-of-input error when the input ends before or within the frame, "invalid native
  // message size", or the decoding failure. After a failure the fields mean nothing.
  Error next(Reader& in);

  // The decoded bytes of the Chunk member; valid until the next call of next.
  std::string_view chunk() const { return {bytes_.get(), size_}; }
  bool abort() const { return abort_; }
  bool finish() const { return finish_; }

 private:
  std::unique_ptr<char[]> frame_;  // room for the largest frame, never cleared
  std::unique_ptr<char[]> bytes_;  // room for the bytes of the largest chunk a frame can hold
  std::size_t size_ = 0;
  std::string escaped_;  // the Chunk member's text when it is written with escapes
  bool abort_ = false;
  bool finish_ = false;
};

}  // namespace tavolin
