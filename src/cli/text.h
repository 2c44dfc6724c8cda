#pragma once

// Building texts from pieces without the temporaries of chained "+".

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavolin::cli {

inline std::string joinText(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (auto piece : pieces) text.append(piece);
  return text;
}

// text between double quotes, for naming a value in a message.
inline std::string quoted(std::string_view text) {
  return joinText({"\"", text, "\""});
}

}  // namespace tavolin::cli
