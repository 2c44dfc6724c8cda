#include "wire/frame.h"

#include <cstdint>
#include <cstring>

namespace tavolin {

Result<std::size_t> readFrameLength(Reader& in) {
  char header[frameHeaderSize];
  if (Error e = readFull(in, header, sizeof header)) return e;
  std::uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);  // native byte order
  if (length < minRequestSize || length > maxFrameSize) return Error("invalid native message size");
  return std::size_t{length};
}

void putFrameLength(std::string& frame) {
  const auto length = static_cast<std::uint32_t>(frame.size() - frameHeaderSize);
  std::memcpy(frame.data(), &length, frameHeaderSize);
}

Error readFrame(Reader& in, std::string& body) {
  auto length = readFrameLength(in);
  if (!length.ok()) return length.error();
  body.assign(length.value(), '\0');
  return readFull(in, body.data(), body.size());
}

Error writeReply(Writer& out, const response& reply) {
  // Room for the largest reply up front: only the pages written are ever touched, and the body
  // is not copied again and again as it grows.
  std::string frame(frameHeaderSize, '\0');
  frame.reserve(frameHeaderSize + maxFrameSize);
  if (Error e = appendJson(frame, reply); e || frame.size() - frameHeaderSize > maxFrameSize)
    return Error("invalid native reply");
  putFrameLength(frame);
  return out.write(frame);
}

}  // namespace tavolin
