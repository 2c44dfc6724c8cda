#pragma once

// The worker's request: the first JSON value on its standard input.

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "wire/frame.h"
#include "wire/message.h"

namespace tavolin {

// The most the worker reads: enough for any request the host can hand on. The host re-encodes a
// request of at most one frame with every member and every cookie member written out; nothing
// grows more than an empty cookie record, three bytes ("{},") that become 96, so 32 frames hold
// any of them, and the rest leaves room for the destination folder put in by the host.
inline constexpr std::size_t maxWorkerRequestBytes = 32 * maxFrameSize + 64 * 1024;

// Finds where the first JSON value of a text ends, fed piece by piece, without recursion and
// without keeping the text. It only finds the extent: whether the value is well formed is left
// to the JSON reader. Leading white space is skipped; an object, array or string ends with its
// closing character, any other value before the first white space or structural character (or
// at the end of the input).
class FirstJsonValue {
 public:
  // Feeds the next bytes. Returns how many of them belong to the text up to the end of the
  // value once it is complete (then the rest is not looked at), or npos when it is not yet.
  std::size_t feed(std::string_view bytes);
  // The input has ended: whether the value is complete there (only a bare scalar can be).
  bool completeAtEnd() const { return state_ == State::scalar; }
  bool complete() const { return state_ == State::complete; }

 private:
  enum class State { before, scalar, nested, string, escape, complete };
  State state_ = State::before;
  std::size_t depth_ = 0;  // open objects and arrays
};

// Reads the request from fd, at most maxWorkerRequestBytes, and decodes its first JSON value by
// the JSON rules of the wire. Reading stops as soon as the value is complete; whatever follows
// it is ignored and not waited for. Empty input, input cut off at its end or by the limit, and
// text that is no request fail.
Result<message> readWorkerRequest(int fd);

}  // namespace tavolin
