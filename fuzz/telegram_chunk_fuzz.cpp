// The frames of a streamed Telegram file. The receive reads them with a reader of its own that
// decodes in place; frame by frame it must agree with the record decoder, errors included, and
// a chunk it read must go out as a frame and come back with the same bytes and flags.
//
// The readers live as long as the fuzzer, as the receive's reader lives as long as the file:
// each holds room for the largest frame and chunk, made once. Bytes a longer earlier input left
// in that room must never show through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/stream.h"
#include "fuzz_support.h"
#include "save/telegram_chunk_reader.h"
#include "wire/frame.h"
#include "wire/request_frame.h"
#include "wire/telegram_chunk.h"

namespace {

tavolin::TelegramChunkReader& streamReader() {
  static tavolin::TelegramChunkReader reader;
  return reader;
}

tavolin::TelegramChunkReader& echoReader() {
  static tavolin::TelegramChunkReader reader;
  return reader;
}

void echo(std::string_view chunk, bool abort, bool finish) {
  tavolin::StringWriter out;
  const tavolin::Json frame = tavolin::Json::object({
      {"Chunk", tavolin::Json::Bytes{std::string(chunk)}},
      {"Abort", abort},
      {"Finish", finish},
  });
  // Base64 takes four bytes for three: a chunk from one frame fits in one frame again.
  if (tavolin::writeRequest(out, frame)) std::abort();
  tavolin::MemoryReader in(out.text);
  tavolin::TelegramChunkReader& reader = echoReader();
  if (reader.next(in) || in.consumed() != out.text.size() || reader.chunk() != chunk ||
      reader.abort() != abort || reader.finish() != finish)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tavolin::MemoryReader viaRecord(bytes);
  tavolin::MemoryReader viaReader(bytes);
  tavolin::TelegramChunkReader& reader = streamReader();
  for (int i = 0; i < 4; ++i) {
    if (tavolin::fuzz::claimsFarMore(bytes.substr(viaRecord.consumed()))) break;
    tavolin::telegramChunk chunk;
    const tavolin::Error expected = tavolin::readMessage(viaRecord, chunk);
    const tavolin::Error got = reader.next(viaReader);
    if (expected.message() != got.message() || viaRecord.consumed() != viaReader.consumed())
      std::abort();
    if (expected) break;
    if (reader.chunk() != std::string_view(chunk.Chunk.data) || reader.abort() != chunk.Abort ||
        reader.finish() != chunk.Finish)
      std::abort();
    echo(reader.chunk(), reader.abort(), reader.finish());
  }

  // As a bare body.
  tavolin::telegramChunk chunk;
  if (!tavolin::decodeJson(bytes, chunk)) echo(chunk.Chunk.data, chunk.Abort, chunk.Finish);
  return 0;
}
