#include "cli/display/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

Console::Console(int fd) : fd_(fd) {
  const char* term = std::getenv("TERM");
  terminal_ = ::isatty(fd) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
  colours_ = terminal_ && std::getenv("NO_COLOR") == nullptr;
}

std::size_t Console::width() const {
  winsize size{};
  if (terminal_ && ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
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

std::string fitToWidth(std::string_view text, std::size_t columns) {
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A byte that does not continue a UTF-8 sequence begins a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (characters == room) break;
      ++characters;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

std::string cursorUp(std::size_t count) {
  return joinText({"\x1b[", std::to_string(count), "A"});
}

}  // namespace tavolin::cli
