#include "wire/frame.h"

#include <cstdint>
#include <cstring>

namespace tavolin {

Error readFrame(Reader& in, std::string& body) {
  char header[4];
  if (Error e = readFull(in, header, sizeof header)) return e;
  std::uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);  // native byte order
  if (length < minRequestSize || length > maxFrameSize) return Error("invalid native message size");
  body.assign(length, '\0');
  return readFull(in, body.data(), body.size());
}

Error writeReply(Writer& out, const response& reply) {
  // The frame is written whole in one call, its length in front of the body. Room for the
  // largest reply up front: only the pages written are ever touched, and the body is not copied
  // again and again as it grows.
  constexpr std::size_t headerSize = 4;
  std::string frame(headerSize, '\0');
  frame.reserve(headerSize + maxFrameSize);
  if (Error e = appendJson(frame, reply); e || frame.size() - headerSize > maxFrameSize)
    return Error("invalid native reply");
  const auto length = static_cast<std::uint32_t>(frame.size() - headerSize);
  std::memcpy(frame.data(), &length, headerSize);
  return out.write(frame);
}

}  // namespace tavolin
