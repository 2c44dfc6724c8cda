#pragma once

#include <string>
#include <utility>

namespace tavolin {

// An error value: empty on success, otherwise a message. Every operation returns one,
// alone or inside a Result; nothing is thrown across our functions.
class [[nodiscard]] Error {
 public:
  enum class Kind { none, failure, endOfInput };

  Error() = default;
  explicit Error(std::string message, Kind kind = Kind::failure)
      : kind_(kind), message_(std::move(message)) {}

  static Error none() { return Error(); }
  // The input ended before the bytes that were asked for (at the start or part way).
  static Error endOfInput(std::string message) {
    return Error(std::move(message), Kind::endOfInput);
  }

  bool ok() const { return kind_ == Kind::none; }
  explicit operator bool() const { return kind_ != Kind::none; }  // true when failed
  bool isEndOfInput() const { return kind_ == Kind::endOfInput; }
  const std::string& message() const { return message_; }

  // What the system said about a failure whose message is our own ("Could not write the video to
  // the selected folder."): for the person who asks why, never in place of the message.
  const std::string& detail() const { return detail_; }
  Error withDetail(std::string detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
  }
  // The message, followed by the detail where there is one.
  std::string described() const {
    return detail_.empty() ? message_ : message_ + " (" + detail_ + ")";
  }

 private:
  Kind kind_ = Kind::none;
  std::string message_;
  std::string detail_;
};

// A value together with an error: exactly one of the two is meaningful.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T&& take() { return std::move(value_); }

 private:
  T value_{};
  Error error_;
};

}  // namespace tavolin
