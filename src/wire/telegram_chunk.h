#pragma once

// One frame of a streamed Telegram file after the opening request.

#include <concepts>
#include <type_traits>

#include "base/json.h"

namespace tavolin {

struct telegramChunk {
  Json::Bytes Chunk;  // base64 in the JSON text
  bool Abort = false;
  bool Finish = false;
};

template <class T, class F>
requires std::same_as<std::remove_const_t<T>, telegramChunk>
void visitJsonFields(T& t, F&& f) {
  f("Chunk", t.Chunk);
  f("Abort", t.Abort);
  f("Finish", t.Finish);
}

}  // namespace tavolin
