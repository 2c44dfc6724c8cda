// The browser channel: arbitrary bytes as a stream of frames and as a bare request body.
// Besides never crashing, the reader must take exactly one frame's bytes per request, and a
// request that decodes must go out as a frame and come back as the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/stream.h"
#include "fuzz_support.h"
#include "wire/frame.h"
#include "wire/message.h"
#include "wire/request_frame.h"

namespace {

// Sends request as a frame the way the support tool does, reads it back the way the host does,
// and checks that both sides agree on every field (compared by their encoded text).
void roundTrip(const tavolin::message& request) {
  const auto first = tavolin::encodeJson(tavolin::toJson(request));
  if (!first.ok()) std::abort();  // decoded numbers are always finite
  tavolin::StringWriter out;
  if (tavolin::Error e = tavolin::writeRequest(out, tavolin::toJson(request))) {
    // Refused only when escapes made the text longer than the largest frame: an object is
    // never shorter than the smallest.
    if (first.value().size() <= tavolin::maxFrameSize) std::abort();
    return;
  }
  if (out.text.size() != tavolin::frameHeaderSize + first.value().size()) std::abort();
  tavolin::MemoryReader in(out.text);
  tavolin::message again;
  if (tavolin::readMessage(in, again) || in.consumed() != out.text.size()) std::abort();
  const auto second = tavolin::encodeJson(tavolin::toJson(again));
  if (!second.ok() || second.value() != first.value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As a stream of frames, the way the host reads the channel: a frame takes its header and
  // exactly the length it states, decoded or not, never a byte of the next one; a refused size
  // takes the header alone.
  tavolin::MemoryReader in(bytes);
  for (int i = 0; i < 4; ++i) {
    const std::size_t start = in.consumed();
    if (tavolin::fuzz::claimsFarMore(bytes.substr(start))) break;
    tavolin::message request;
    const tavolin::Error e = tavolin::readMessage(in, request);
    if (e.isEndOfInput()) {
      if (in.consumed() != bytes.size()) std::abort();
      break;
    }
    if (e.message() == "invalid native message size") {
      if (in.consumed() - start != tavolin::frameHeaderSize) std::abort();
      break;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + start, sizeof length);
    if (in.consumed() - start != tavolin::frameHeaderSize + length) std::abort();
    if (!e) roundTrip(request);
  }

  // As a bare body.
  tavolin::message request;
  if (!tavolin::decodeJson(bytes, request)) roundTrip(request);
  return 0;
}
