#include "save/telegram_chunk_reader.h"

#include "base/base64.h"
#include "base/json.h"
#include "wire/frame.h"

namespace tavolin {

namespace {

// A frame's base64 text decodes to at most this many bytes.
constexpr std::size_t maxChunkBytes = maxFrameSize / 4 * 3;

// The Chunk field: base64 text decoded into the reader's room for bytes.
struct ChunkBytes {
  char* bytes;
  std::size_t& size;
  std::string& escaped;
};

Error decodeInto(std::string_view text, ChunkBytes& out) {
  auto size = decodeBase64Into(text, out.bytes);
  if (!size.ok()) return size.error();
  out.size = size.value();
  return Error::none();
}

Error decodeJsonField(JsonCursor& in, std::string_view field, ChunkBytes& out) {
  const auto kind = in.peekKind();
  if (kind == JsonCursor::Kind::null) {
    in.readNull();
    out.size = 0;
    return Error::none();
  }
  if (kind != JsonCursor::Kind::string) return jsonKindError(kind, field, "bytes");
  // Base64 needs no escapes, so the text is normally decoded straight from the frame. Where it
  // holds bytes that are not valid UTF-8, decoding fails at the first of them either way, at the
  // same offset, since everything before it is ASCII.
  if (auto plain = in.readPlainString()) return decodeInto(*plain, out);
  in.readString(out.escaped);
  return decodeInto(out.escaped, out);
}

struct ChunkFields {
  ChunkBytes chunk;
  bool& abort;
  bool& finish;
};

// Field names and order as in telegramChunk.
template <class F>
void visitJsonFields(ChunkFields& fields, F&& f) {
  f("Chunk", fields.chunk);
  f("Abort", fields.abort);
  f("Finish", fields.finish);
}

}  // namespace

Error TelegramChunkReader::next(Reader& in) {
  size_ = 0;
  abort_ = false;
  finish_ = false;
  if (!frame_) {
    // Left uninitialised, as make_unique_for_overwrite would (which libc++ lacks before 16).
    frame_.reset(new char[maxFrameSize]);
    bytes_.reset(new char[maxChunkBytes]);
  }
  // As readFrame, but into room that is kept and never cleared: a fresh string per frame
  // would be zero-filled each time, a cost as large as a third of decoding the chunk.
  auto length = readFrameLength(in);
  if (!length.ok()) return length.error();
  if (Error e = readFull(in, frame_.get(), length.value())) return e;
  const std::string_view frame(frame_.get(), length.value());

  if (Error e = validateJson(frame)) return e;
  ChunkFields fields{{bytes_.get(), size_, escaped_}, abort_, finish_};
  JsonCursor cursor(frame);
  return decodeJsonRecord(cursor, fields);
}

}  // namespace tavolin
