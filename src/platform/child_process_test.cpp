#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process_system.h"
#include "platform/file.h"
#include "platform/pipe.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using Starter = std::function<Result<pid_t>(const ChildSpec&)>;

struct Way {
  const char* name;
  Starter start;
};

const Way ways[] = {{"posix_spawn", startChild}, {"fork and exec", startChildForked}};

// Runs launch with standard output on a pipe, and returns what the child printed and its status.
struct Outcome {
  std::string out;
  int status = -2;
  pid_t pid = -1;
};
Outcome run(const Starter& start, ChildSpec launch) {
  Outcome outcome;
  auto pipe = makePipe();
  EXPECT_TRUE(pipe.ok());
  if (!pipe.ok()) return outcome;
  launch.standardOutput = pipe.value().writeEnd.get();
  auto pid = start(launch);
  pipe.value().writeEnd.reset();
  EXPECT_TRUE(pid.ok()) << pid.error().message();
  if (!pid.ok()) return outcome;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe.value().readEnd.get(), buffer, sizeof buffer)) > 0)
    outcome.out.append(buffer, static_cast<std::size_t>(n));
  outcome.pid = pid.value();
  outcome.status = waitForChild(pid.value()).value();
  return outcome;
}

TEST(ChildProcessTest, StreamsFolderAndArguments) {
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    testing::TempDir dir;
    testing::writeText(dir / "input", "from the file");
    UniqueFd input(::open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC));
    ChildSpec launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "pwd; cat; printf '|%s' \"$@\"; echo err >&2; exit 7", "sh", "a b",
                        ""};
    launch.workingFolder = dir.path();
    launch.standardInput = input.get();
    Outcome outcome = run(way.start, launch);
    EXPECT_EQ(outcome.out, dir.path() + "\nfrom the file|a b|");
    EXPECT_EQ(outcome.status, 7);

    // Without a descriptor, standard input is the null device.
    launch.standardInput = -1;
    launch.workingFolder.clear();
    launch.arguments = {"-c", "cat; echo end"};
    EXPECT_EQ(run(way.start, launch).out, "end\n");
  }
}

TEST(ChildProcessTest, TheEnvironmentIsTheOneGivenElseInherited) {
  testing::ScopedEnvironment mark("TAVOLIN_CHILD_MARK", "inherited");
  struct Case {
    const char* label;
    std::optional<std::vector<std::string>> environment;
    std::string seen;
  } cases[] = {
      {"inherited", std::nullopt, "inherited|unset"},
      {"given", std::vector<std::string>{"TAVOLIN_CHILD_ONLY=given a=b"}, "unset|given a=b"},
      {"given and empty", std::vector<std::string>{}, "unset|unset"},
  };
  for (const Way& way : ways) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.label);
      ChildSpec launch;
      launch.program = "/bin/sh";
      launch.arguments = {"-c",
                          "printf '%s|%s' \"${TAVOLIN_CHILD_MARK-unset}\" "
                          "\"${TAVOLIN_CHILD_ONLY-unset}\""};
      launch.environment = c.environment;
      EXPECT_EQ(run(way.start, launch).out, c.seen);
    }
  }
}

TEST(ChildProcessTest, AStreamAlreadyInPlaceIsMarkedInheritedWhereDup2KeepsCloseOnExec) {
  struct Case {
    int source, target;
    bool keepsCloseOnExec;
    StreamPlacement expected;
  };
  const Case cases[] = {
      {2, 2, true, StreamPlacement::inheritInPlace},  // macOS
      {2, 2, false, StreamPlacement::duplicate},      // glibc clears the flag itself
      {7, 2, true, StreamPlacement::duplicate},
      {7, 2, false, StreamPlacement::duplicate},
  };
  for (const auto& c : cases)
    EXPECT_EQ(streamPlacement(c.source, c.target, c.keepsCloseOnExec), c.expected)
        << c.source << "->" << c.target << " keeps: " << c.keepsCloseOnExec;
}

// The child's standard error is this process's own, already at fd 2 and close-on-exec: the
// child still writes to it.
TEST(ChildProcessTest, AStreamAlreadyInPlaceReachesTheChild) {
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    auto pipe = makePipe();
    ASSERT_TRUE(pipe.ok());
    UniqueFd savedError(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    ASSERT_TRUE(savedError.valid());
    ASSERT_EQ(::dup2(pipe.value().writeEnd.get(), STDERR_FILENO), STDERR_FILENO);
    ASSERT_EQ(::fcntl(STDERR_FILENO, F_SETFD, FD_CLOEXEC), 0);
    pipe.value().writeEnd.reset();

    ChildSpec launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "echo reached >&2"};
    launch.standardError = STDERR_FILENO;
    auto pid = way.start(launch);
    ::dup2(savedError.get(), STDERR_FILENO);  // the test's own again, and the pipe's end closed
    ASSERT_TRUE(pid.ok()) << pid.error().message();
    std::string written;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipe.value().readEnd.get(), buffer, sizeof buffer)) > 0)
      written.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(waitForChild(pid.value()).value(), 0);
    EXPECT_EQ(written, "reached\n");
  }
}

TEST(ChildProcessTest, TheProcessGroupIsOursItsOwnOrOneGiven) {
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Each child waits for the end of its input, so its group can be looked at while it runs:
    // ours, one of its own, and the one of the child before, which it joins.
    auto input = makePipe();
    ASSERT_TRUE(input.ok());
    std::vector<pid_t> children;
    for (int mode = 0; mode < 3; ++mode) {
      ChildSpec launch;
      launch.program = "/bin/sh";
      launch.arguments = {"-c", "cat"};
      launch.standardInput = input.value().readEnd.get();
      launch.newProcessGroup = mode == 1;
      if (mode == 2) launch.processGroup = children[1];
      auto pid = way.start(launch);
      ASSERT_TRUE(pid.ok()) << pid.error().message();
      children.push_back(pid.value());
    }
    EXPECT_EQ(::getpgid(children[0]), ::getpgrp());
    EXPECT_EQ(::getpgid(children[1]), children[1]);
    EXPECT_EQ(::getpgid(children[2]), children[1]);
    input.value().writeEnd.reset();
    for (pid_t child : children) EXPECT_EQ(waitForChild(child).value(), 0);
  }
}

TEST(ChildProcessTest, InheritsOnlyItsStreamsAndDefaultSignals) {
  // A descriptor of ours, and one without close-on-exec as a parent may hand them down.
  testing::TempDir dir;
  auto held = createTemporaryFile(dir.path(), "held-", "", 0600);
  ASSERT_TRUE(held.ok());
  UniqueFd handedDown(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(handedDown.valid());
  const auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
  const auto previousChild = ::signal(SIGCHLD, SIG_IGN);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ChildSpec launch;
    launch.program = TAVOLIN_TEST_HELPER;
    launch.arguments = {"list-fds"};
    EXPECT_EQ(run(way.start, launch).out, "0\n1\n2\n");
    launch.arguments = {"signal-state"};
    EXPECT_EQ(run(way.start, launch).out, "blocked:\nignored:\n");
  }
  ::signal(SIGPIPE, previousPipe);
  ::signal(SIGCHLD, previousChild);
}

TEST(ChildProcessTest, AProgramThatCannotStartIsAnError) {
  testing::TempDir dir;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ChildSpec missingProgram;
    missingProgram.program = dir / "missing";
    EXPECT_FALSE(way.start(missingProgram).ok());
    ChildSpec missingFolder;
    missingFolder.program = "/bin/sh";
    missingFolder.workingFolder = dir / "missing";
    EXPECT_FALSE(way.start(missingFolder).ok());
  }
}

bool gone(pid_t pid) {
  // A killed process may stay a zombie for a moment until its parent reaps it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ChildProcessTest, StoppingTheGroupEndsTheChildAndItsChildren) {
  auto pipe = makePipe();
  ASSERT_TRUE(pipe.ok());
  ChildSpec launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", "sleep 30 & echo $!; exec sleep 30"};
  launch.standardOutput = pipe.value().writeEnd.get();
  launch.newProcessGroup = true;
  auto pid = startChild(launch);
  pipe.value().writeEnd.reset();
  ASSERT_TRUE(pid.ok());
  std::string line;
  char c;
  while (::read(pipe.value().readEnd.get(), &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::atoi(line.c_str());
  ASSERT_GT(grandchild, 0);

  EXPECT_FALSE(stopProcessGroup(pid.value()));
  EXPECT_EQ(waitForChild(pid.value()).value(), -1);
  EXPECT_TRUE(gone(grandchild));
  // A group that is gone counts as stopped.
  EXPECT_FALSE(stopProcessGroup(pid.value()));
}

}  // namespace
}  // namespace tavolin
