// A small program that tests start as a child process. The first argument names the mode:
//
//   hold-lock PATH    takes the save lock on PATH, writes "locked" (or the error to standard
//                     error, exit 1); then "release" on standard input releases it and answers
//                     "released"; the end of standard input ends the program.
//   list-fds          writes the number of every open descriptor, one per line.
//   describe-fds FILE writes to FILE, for every open descriptor, its number and what it is:
//                     "/dev/null", "pipe", or the device and inode of anything else ("D:I").
//   process-group     writes its process group ID.
//   signal-state      writes the signals from 1 to 31 that are blocked, then those ignored.
//   executable-path   writes the executable path as the product determines it.
//   sigchld-ignored PROGRAM [ARGUMENTS]
//                     becomes PROGRAM with SIGCHLD ignored, as a careless parent may start it.
//   stderr-closed PROGRAM [ARGUMENTS]
//                     becomes PROGRAM with standard error on a pipe whose reading end is closed.
//   new-session READY PROGRAM [ARGUMENTS]
//                     moves to a session and process group of its own, as a program that
//                     escapes its parent's process group, creates the file READY and becomes
//                     PROGRAM with the same streams.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/save_lock.h"
#include "platform/executable_path.h"
#include "save/save_video.h"

namespace {

int fail(const std::string& message) {
  std::cerr << message << std::endl;
  return 1;
}

int holdLock(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("usage: hold-lock PATH");
  auto lock = tavolin::lockSave(args[0]);
  if (!lock.ok()) return fail(lock.error().message());
  std::cout << "locked" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "release") {
      lock.value().release();
      std::cout << "released" << std::endl;
    }
  }
  return 0;
}

// The open descriptors but the one that lists them, in the order /dev/fd gives them; empty when
// /dev/fd cannot be read.
std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/dev/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (std::atoi(entry->d_name) != own) fds.push_back(std::atoi(entry->d_name));
  }
  ::closedir(dir);
  return fds;
}

int listFds(const std::vector<std::string>&) {
  const auto fds = openDescriptors();
  if (fds.empty()) return fail("cannot list /dev/fd");
  for (int fd : fds) std::cout << fd << '\n';
  return 0;
}

// Looked at before the output file is opened, so that it is not among them.
int describeFds(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("usage: describe-fds FILE");
  const auto fds = openDescriptors();
  if (fds.empty()) return fail("cannot list /dev/fd");
  struct stat null {};
  if (::stat("/dev/null", &null) != 0) return fail("cannot look at /dev/null");
  std::string lines;
  for (int fd : fds) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) continue;
    lines += std::to_string(fd) + ' ';
    if (st.st_dev == null.st_dev && st.st_ino == null.st_ino)
      lines += "/dev/null";
    else if (S_ISFIFO(st.st_mode))
      lines += "pipe";
    else
      lines += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
    lines += '\n';
  }
  std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
  out << lines;
  return out.good() ? 0 : fail(std::string("cannot write ") + args[0]);
}

int processGroup(const std::vector<std::string>&) {
  std::cout << ::getpgrp() << std::endl;
  return 0;
}

// Above 31 lie the real-time signals, which the C library may keep for itself.
int signalState(const std::vector<std::string>&) {
  sigset_t blocked;
  if (::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) return fail("sigprocmask failed");
  std::string blockedList, ignoredList;
  for (int number = 1; number <= 31; ++number) {
    if (sigismember(&blocked, number) == 1) {
      blockedList += ' ';
      blockedList += std::to_string(number);
    }
    struct sigaction action {};
    if (number != SIGKILL && number != SIGSTOP && ::sigaction(number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      ignoredList += ' ';
      ignoredList += std::to_string(number);
    }
  }
  std::cout << "blocked:" << blockedList << "\nignored:" << ignoredList << std::endl;
  return 0;
}

int executablePath(const std::vector<std::string>&) {
  auto path = tavolin::executablePath();
  if (!path.ok()) return fail(path.error().message());
  std::cout << path.value() << std::endl;
  return 0;
}

// save-video SOURCE WANTED SIZE: waits for one line on standard input (so that several children
// can be started together), then places SOURCE with saveVideo and writes the final path (or the
// error to standard error, exit 1).
int saveVideoMode(const std::vector<std::string>& args) {
  if (args.size() != 3) return fail("usage: save-video SOURCE WANTED SIZE");
  char* end = nullptr;
  const long long size = std::strtoll(args[2].c_str(), &end, 10);
  if (end == args[2].c_str() || *end != '\0') return fail("bad size: " + args[2]);
  std::string start;
  std::getline(std::cin, start);
  auto placed = tavolin::saveVideo(args[0], args[1], size, "0123456789abcdef0123456789abcdef");
  if (!placed.ok()) return fail(placed.error().message());
  std::cout << placed.value() << std::endl;
  return 0;
}

// Replaces this process with args[0] and its arguments; returns only on failure.
int become(const std::vector<std::string>& args) {
  if (args.empty()) return fail("usage: MODE PROGRAM [ARGUMENTS]");
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  return fail("cannot run " + args[0]);
}

int sigchldIgnored(const std::vector<std::string>& args) {
  ::signal(SIGCHLD, SIG_IGN);  // kept across exec
  return become(args);
}

int stderrClosed(const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return fail("pipe failed");
  ::close(ends[0]);
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
  ::signal(SIGPIPE, SIG_DFL);
  return become(args);
}

int newSession(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail("usage: new-session READY PROGRAM [ARGUMENTS]");
  if (::setsid() < 0) return fail("setsid failed");
  if (!std::ofstream(args[0], std::ios::binary | std::ios::trunc))
    return fail("cannot create " + args[0]);
  return become(std::vector<std::string>(args.begin() + 1, args.end()));
}

struct Mode {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Mode modes[] = {
    {"hold-lock", holdLock},         {"list-fds", listFds},
    {"describe-fds", describeFds},   {"process-group", processGroup},
    {"signal-state", signalState},   {"executable-path", executablePath},
    {"save-video", saveVideoMode},   {"sigchld-ignored", sigchldIgnored},
    {"stderr-closed", stderrClosed}, {"new-session", newSession},
};

}  // namespace

int main(int argc, char** argv) {
  tavolin::rememberStartDirectory();
  if (argc < 2) return fail("usage: tavolin-test-helper MODE [ARGUMENTS]");
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const Mode& mode : modes) {
    if (mode.name == argv[1]) return mode.run(args);
  }
  return fail(std::string("unknown mode: ") + argv[1]);
}
