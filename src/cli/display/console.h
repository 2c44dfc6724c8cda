#pragma once

// Standard output or standard error as tavolin-nm writes to it: plain text to a pipe or file;
// on a terminal also colours and lines redrawn in place.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "cli/display/display_width.h"

namespace tavolin::cli {

enum class Colour { none, green, red, yellow, dim, bold };

class Console final : public Writer {
 public:
  // A terminal is a descriptor for which isatty holds, unless TERM is "dumb"; colours are used
  // on a terminal unless NO_COLOR is set and not empty.
  explicit Console(int fd);

  bool terminal() const { return terminal_; }
  // The terminal's width in columns; where the terminal reports none, or this is no terminal (a
  // report written to a file or a pipe), COLUMNS when it holds a positive number, else 80.
  std::size_t width() const;
  // Its height in lines; 24 when it cannot be told or this is no terminal.
  std::size_t height() const;

  Error write(std::string_view text) override;
  Error line(std::string_view text);

  // text in colour on a colour terminal, else as it is.
  std::string paint(std::string_view text, Colour colour) const;

 private:
  int fd_;
  bool terminal_ = false;
  bool colours_ = false;
};

// COLUMNS's value as a width: a positive decimal number of at most four digits, else none.
std::optional<std::size_t> columnsFromEnvironment(const char* value);

// Terminal control: back to the start of the current line and clear it; up count lines.
inline constexpr std::string_view clearLine = "\r\x1b[2K";
std::string cursorUp(std::size_t count);

}  // namespace tavolin::cli
