#include "wire/request_frame.h"

#include <cstdint>
#include <cstring>

#include "wire/frame.h"

namespace tavolin {

namespace {

constexpr std::size_t headerSize = 4;

// frame holds headerSize bytes of room, then the body: the length goes in front and the whole
// frame out in one write.
Error writeFramed(Writer& out, std::string& frame) {
  const std::size_t bodySize = frame.size() - headerSize;
  if (bodySize < minRequestSize || bodySize > maxFrameSize)
    return Error("invalid native message size");
  const auto length = static_cast<std::uint32_t>(bodySize);
  std::memcpy(frame.data(), &length, headerSize);
  return out.write(frame);
}

}  // namespace

Error writeRequestText(Writer& out, std::string_view body) {
  if (body.size() > maxFrameSize) return Error("invalid native message size");
  std::string frame(headerSize, '\0');
  frame.append(body);
  return writeFramed(out, frame);
}

Error writeRequest(Writer& out, const Json& request) {
  std::string frame(headerSize, '\0');
  if (Error e = appendJson(frame, request)) return e;
  return writeFramed(out, frame);
}

}  // namespace tavolin
