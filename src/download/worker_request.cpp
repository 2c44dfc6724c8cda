#include "download/worker_request.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/json.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

bool jsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end a bare number or literal.
bool endsScalar(char c) {
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case ',':
    case ':':
    case '"':
      return true;
    default:
      return jsonSpace(c);
  }
}

}  // namespace

std::size_t FirstJsonValue::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::before:
        if (jsonSpace(c)) break;
        if (c == '{' || c == '[') {
          state_ = State::nested;
          depth_ = 1;
        } else if (c == '"') {
          state_ = State::string;
        } else {
          state_ = State::scalar;
        }
        break;
      case State::scalar:
        if (endsScalar(c)) {
          state_ = State::complete;
          return i;
        }
        break;
      case State::nested:
        if (c == '"') {
          state_ = State::string;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          if (--depth_ == 0) {
            state_ = State::complete;
            return i + 1;
          }
        }
        break;
      case State::string:
        if (c == '\\') {
          state_ = State::escape;
        } else if (c == '"') {
          if (depth_ == 0) {
            state_ = State::complete;
            return i + 1;
          }
          state_ = State::nested;
        }
        break;
      case State::escape:
        state_ = State::string;
        break;
      case State::complete:
        return 0;
    }
  }
  return std::string_view::npos;
}

Result<message> readWorkerRequest(int fd) {
  std::string text;
  FirstJsonValue value;
  std::size_t end = std::string_view::npos;
  char buffer[65536];
  for (;;) {
    const std::size_t room = maxWorkerRequestBytes - text.size();
    if (room == 0) return Error("The request is too long.");
    const ssize_t n = ::read(fd, buffer, std::min(room, sizeof buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", "standard input", errno);
    if (n == 0) {
      if (value.completeAtEnd()) end = text.size();
      break;
    }
    const std::string_view piece(buffer, static_cast<std::size_t>(n));
    const std::size_t used = value.feed(piece);
    text.append(piece.substr(0, used));
    if (used != std::string_view::npos) {
      end = text.size();
      break;
    }
  }
  // An incomplete value is handed on as well: the reader names what is missing.
  if (end == std::string_view::npos) end = text.size();
  if (text.find_first_not_of(" \t\n\r") == std::string::npos) return Error("The request is empty.");
  message request;
  if (Error e = decodeJson(std::string_view(text).substr(0, end), request)) return e;
  return request;
}

}  // namespace tavolin
