#include "cli/display/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

// Sets an environment variable (or unsets it, given none) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A pseudo-terminal whose size the test sets.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name != nullptr) terminal_ = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int fd() const { return terminal_; }
  void resize(unsigned short columns, unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ASSERT_EQ(::ioctl(terminal_, TIOCSWINSZ, &size), 0);
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

TEST(Console, ColoursUnlessNoColorIsSetAndNotEmpty) {
  PseudoTerminal pty;
  ASSERT_GE(pty.fd(), 0);
  ScopedVariable term("TERM", "xterm");
  struct Case {
    std::optional<std::string> noColor;
    bool colours;
  } cases[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"0", false}};
  for (const auto& c : cases) {
    ScopedVariable noColor("NO_COLOR", c.noColor);
    const Console console(pty.fd());
    EXPECT_TRUE(console.terminal());
    EXPECT_EQ(console.paint("ok", Colour::green), c.colours ? "\x1b[32mok\x1b[0m" : "ok")
        << c.noColor.value_or("(unset)");
  }
}

TEST(Console, ColumnsIsTheWidthWhereNoTerminalReportsOne) {
  PseudoTerminal pty;
  ASSERT_GE(pty.fd(), 0);
  ScopedVariable term("TERM", "xterm");
  struct Case {
    unsigned short reported;
    std::optional<std::string> columns;
    std::size_t width;
  } cases[] = {
      {0, "57", 57}, {0, std::nullopt, 80}, {0, "", 80},      {0, "0", 80},
      {0, "-3", 80}, {0, "12a", 80},        {0, "99999", 80}, {100, "57", 100},
  };
  for (const auto& c : cases) {
    pty.resize(c.reported, 0);
    ScopedVariable columns("COLUMNS", c.columns);
    EXPECT_EQ(Console(pty.fd()).width(), c.width)
        << c.reported << " " << c.columns.value_or("(unset)");
  }
  // Not a terminal: COLUMNS, else 80.
  const int devNull = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  struct Written {
    std::optional<std::string> columns;
    std::size_t width;
  } written[] = {{"57", 57}, {std::nullopt, 80}, {"", 80}, {"0", 80}, {"99999", 80}};
  for (const auto& c : written) {
    ScopedVariable columns("COLUMNS", c.columns);
    EXPECT_EQ(Console(devNull).width(), c.width) << c.columns.value_or("(unset)");
  }
  ::close(devNull);
}

}  // namespace
}  // namespace tavolin::cli
