#include "cli/display/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/text.h"
#include "platform/fd_stream.h"

namespace tavolin::cli {

namespace {

std::string_view colourCode(Colour colour) {
  switch (colour) {
    case Colour::green:
      return "\x1b[32m";
    case Colour::red:
      return "\x1b[31m";
    case Colour::yellow:
      return "\x1b[33m";
    case Colour::dim:
      return "\x1b[2m";
    case Colour::bold:
      return "\x1b[1m";
    case Colour::none:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::size_t> columnsFromEnvironment(const char* value) {
  // Up to four digits: no terminal is wider, and no count can overflow.
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::size_t columns = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    columns = columns * 10 + static_cast<std::size_t>(c - '0');
  }
  if (columns == 0) return std::nullopt;
  return columns;
}

Console::Console(int fd) : fd_(fd) {
  const char* term = std::getenv("TERM");
  terminal_ = ::isatty(fd) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  const char* noColour = std::getenv("NO_COLOR");
  colours_ = terminal_ && (noColour == nullptr || *noColour == '\0');
}

std::size_t Console::width() const {
  winsize size{};
  if (terminal_ && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return columnsFromEnvironment(std::getenv("COLUMNS")).value_or(80);
}

std::size_t Console::height() const {
  winsize size{};
  if (terminal_ && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

Error Console::write(std::string_view text) {
  FdWriter out(fd_);
  return out.write(text);
}

Error Console::line(std::string_view text) {
  return write(joinText({text, "\n"}));
}

std::string Console::paint(std::string_view text, Colour colour) const {
  if (!colours_ || colour == Colour::none) return std::string(text);
  return joinText({colourCode(colour), text, "\x1b[0m"});
}

std::string cursorUp(std::size_t count) {
  return joinText({"\x1b[", std::to_string(count), "A"});
}

}  // namespace tavolin::cli
