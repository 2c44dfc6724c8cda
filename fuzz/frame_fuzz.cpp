// Feeds arbitrary bytes to the frame reader and the record decoders. Besides never crashing,
// a request or status record that decodes must encode and decode again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "jobs/download_status.h"
#include "save/telegram_chunk_reader.h"
#include "wire/frame.h"
#include "wire/message.h"
#include "wire/telegram_chunk.h"

namespace {

void roundTrip(const tavolin::message& request) {
  auto first = tavolin::encodeJson(tavolin::toJson(request));
  if (!first.ok()) return;  // a NaN cannot come from JSON, but stay total
  tavolin::message again;
  if (tavolin::decodeJson(first.value(), again)) std::abort();
  auto second = tavolin::encodeJson(tavolin::toJson(again));
  if (!second.ok() || second.value() != first.value()) std::abort();
}

// Status files are read from disk, where anything may have been left.
void statusRoundTrip(std::string_view bytes) {
  tavolin::downloadStatus status;
  if (tavolin::decodeJson(bytes, status)) return;
  auto first = tavolin::encodeJson(status);
  if (!first.ok()) std::abort();  // decoded numbers are always finite
  tavolin::downloadStatus again;
  if (tavolin::decodeJson(first.value(), again)) std::abort();
  auto second = tavolin::encodeJson(again);
  if (!second.ok() || second.value() != first.value()) std::abort();
}

// The streamed receive reads its chunk frames with a reader of its own that decodes in place;
// frame by frame it must agree with the record decoder, errors included.
void chunkReadersAgree(std::string_view bytes) {
  tavolin::MemoryReader viaRecord(bytes);
  tavolin::MemoryReader viaReader(bytes);
  tavolin::TelegramChunkReader reader;
  for (int i = 0; i < 4; ++i) {
    tavolin::telegramChunk chunk;
    const tavolin::Error expected = tavolin::readMessage(viaRecord, chunk);
    const tavolin::Error got = reader.next(viaReader);
    if (expected.message() != got.message()) std::abort();
    if (expected) return;
    if (reader.chunk() != std::string_view(chunk.Chunk.data) || reader.abort() != chunk.Abort ||
        reader.finish() != chunk.Finish)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As a stream of frames, the way the host reads the channel.
  tavolin::MemoryReader in(bytes);
  for (int i = 0; i < 4; ++i) {
    tavolin::message request;
    tavolin::Error e = tavolin::readMessage(in, request);
    if (!e)
      roundTrip(request);
    else if (e.isEndOfInput() || e.message() == "invalid native message size")
      break;
  }

  // As a bare body, for each record the channel carries.
  tavolin::message request;
  if (!tavolin::decodeJson(bytes, request)) roundTrip(request);
  tavolin::telegramChunk chunk;
  (void)tavolin::decodeJson(bytes, chunk);
  statusRoundTrip(bytes);
  chunkReadersAgree(bytes);
  return 0;
}
