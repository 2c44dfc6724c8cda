#pragma once

// Running a program on a pseudo-terminal of a given size, as in a terminal window: its standard
// output and standard error are the terminal, whose size it can ask for (TIOCGWINSZ).

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavolin::testing {

struct TerminalRun {
  int exitCode = -1;
  std::string shown;  // what the program wrote, with the terminal's "\r\n" as "\n"
};

// Runs program with args and the environment ("NAME=value") on a new pseudo-terminal of columns
// by rows, standard input /dev/null, and waits for it to end and its terminal to be closed, for
// at most limit (then it is killed, and the test fails).
inline TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment,
                                 unsigned short columns, unsigned short rows = 50,
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  TerminalRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    if (master >= 0) ::close(master);
    return run;
  }
  const std::string name = ::ptsname(master);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: a session of its own, whose controlling terminal is the new one.
    ::setsid();
    const int terminal = ::open(name.c_str(), O_RDWR);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (terminal < 0 || nothing < 0) ::_exit(126);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    ::dup2(terminal, STDERR_FILENO);
    ::close(master);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    ::close(master);
    return run;
  }

  // Read until the terminal's last writer closes it (EIO on Linux, end of file elsewhere).
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string raw;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << program << " did not end within " << limit.count() << " s";
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      raw.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) run.shown += raw[i];
  return run;
}

}  // namespace tavolin::testing
