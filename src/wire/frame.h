#pragma once

// Native-messaging frames: a 4-byte length in native byte order, then that many bytes of JSON.

#include <cstddef>
#include <string>

#include "base/json.h"
#include "base/stream.h"
#include "wire/response.h"

namespace tavolin {

inline constexpr std::size_t maxFrameSize = 1048576;
inline constexpr std::size_t minRequestSize = 2;
inline constexpr std::size_t frameHeaderSize = 4;

// Reads a frame's length and checks it against the bounds of a request: "invalid native message
// size" outside them.
Result<std::size_t> readFrameLength(Reader& in);

// Frames go out whole, in one write: frame holds frameHeaderSize bytes of room, then the body;
// this puts the body's length in native byte order into the room.
void putFrameLength(std::string& frame);

// Reads one frame body into body, which is sized to exactly the frame's length. Never reads
// past the frame.
Error readFrame(Reader& in, std::string& body);

// Reads one frame and decodes its body into target (a message or a telegramChunk).
template <class T>
Error readMessage(Reader& in, T& target) {
  std::string body;
  if (Error e = readFrame(in, body)) return e;
  return decodeJson(body, target);
}

// Encodes reply and writes it as one frame: "invalid native reply" when it cannot be encoded
// or exceeds the frame bound, in which case nothing is written.
Error writeReply(Writer& out, const response& reply);

}  // namespace tavolin
