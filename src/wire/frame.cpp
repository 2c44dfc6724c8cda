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
  // Room for the largest reply up front: only the pages written are ever touched, and the body
  // is not copied again and again as it grows.
  std::string body;
  body.reserve(maxFrameSize);
  if (Error e = appendJson(body, reply); e || body.size() > maxFrameSize)
    return Error("invalid native reply");
  auto length = static_cast<std::uint32_t>(body.size());
  char header[4];
  std::memcpy(header, &length, sizeof header);
  if (Error e = out.write(std::string_view(header, sizeof header))) return e;
  return out.write(body);
}

}  // namespace tavolin
