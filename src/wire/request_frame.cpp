#include "wire/request_frame.h"

#include "wire/frame.h"

namespace tavolin {

namespace {

// frame holds frameHeaderSize bytes of room, then the body.
Error writeFramed(Writer& out, std::string& frame) {
  const std::size_t bodySize = frame.size() - frameHeaderSize;
  if (bodySize < minRequestSize || bodySize > maxFrameSize)
    return Error("invalid native message size");
  putFrameLength(frame);
  return out.write(frame);
}

}  // namespace

Error writeRequestText(Writer& out, std::string_view body) {
  if (body.size() > maxFrameSize) return Error("invalid native message size");
  std::string frame(frameHeaderSize, '\0');
  frame.append(body);
  return writeFramed(out, frame);
}

Error writeRequest(Writer& out, const Json& request) {
  std::string frame(frameHeaderSize, '\0');
  if (Error e = appendJson(frame, request)) return e;
  return writeFramed(out, frame);
}

}  // namespace tavolin
