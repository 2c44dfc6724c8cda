#include "platform/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

TEST(RunCommand, CapturesBothOutputsAndTheExitStatus) {
  auto r = runCommand("/bin/sh", {"-c", "printf 'out\\n'; printf 'err' >&2; exit 3", "x y"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().out, "out\n");
  EXPECT_EQ(r.value().err, "err");
  EXPECT_EQ(r.value().exitStatus, 3);
}

TEST(RunCommand, ArgumentsArriveUnchanged) {
  auto r =
      runCommand("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "-R", "a b", "\"q\"", "", "$x"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().out, "-R|a b|\"q\"||$x|");
}

TEST(RunCommand, ProgramThatCannotStartIsAnError) {
  testing::TempDir dir;
  EXPECT_FALSE(runCommand(dir / "missing", {}).ok());
  EXPECT_FALSE(runCommand(dir.path(), {}).ok());  // a folder
}

TEST(RunCommand, StandardInputIsTheNullDevice) {
  auto r = runCommand("/bin/sh", {"-c", "cat; echo end"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().out, "end\n");
}

TEST(RunCommand, SignalEndsWithoutAnExitStatus) {
  auto r = runCommand("/bin/sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitStatus, -1);
}

TEST(RunCommand, LargeOutputIsDrainedAndBounded) {
  // Both streams far beyond a pipe's buffer: the child must not block, and we keep the bound.
  auto r =
      runCommand("/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitStatus, 0);
  EXPECT_EQ(r.value().out.size(), maxCommandOutput);
  EXPECT_EQ(r.value().err.size(), maxCommandOutput);
}

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Ends a process that a test left running on purpose.
void stopProcess(const std::string& pidText) {
  const int pid = std::atoi(pidText.c_str());
  if (pid > 0) ::kill(pid, SIGKILL);
}

TEST(RunWithTimeLimit, CollectsStandardOutputOnly) {
  auto r = runWithTimeLimit("/bin/sh", {"-c", "cat; printf 'out'; printf 'err' >&2; exit 4"},
                            seconds(20), 1 << 20);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r.value().timedOut);
  EXPECT_EQ(r.value().out, "out");
  EXPECT_EQ(r.value().exitStatus, 4);
}

TEST(RunWithTimeLimit, OutputBeyondTheBoundIsDropped) {
  auto r = runWithTimeLimit("/bin/sh", {"-c", "head -c 3000000 /dev/zero"}, seconds(20), 1000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitStatus, 0);
  EXPECT_EQ(r.value().out.size(), 1000u);
}

TEST(RunWithTimeLimit, TheLimitKillsTheProgram) {
  const auto start = Clock::now();
  auto r = runWithTimeLimit("/bin/sh", {"-c", "echo started; exec sleep 30"}, milliseconds(300),
                            1 << 20);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().timedOut);
  EXPECT_EQ(r.value().exitStatus, -1);
  EXPECT_EQ(r.value().out, "started\n");
  EXPECT_LT(Clock::now() - start, seconds(10));  // not the 30 seconds of the program
}

TEST(RunWithTimeLimit, AChildHoldingTheOutputDoesNotHoldTheWait) {
  // The program's own child keeps the output pipe open long after the program.
  {
    const auto start = Clock::now();
    auto r = runWithTimeLimit("/bin/sh", {"-c", "sleep 30 & echo $!; exec sleep 30"},
                              milliseconds(300), 1 << 20);
    ASSERT_TRUE(r.ok());
    stopProcess(r.value().out);
    EXPECT_TRUE(r.value().timedOut);
    EXPECT_LT(Clock::now() - start, seconds(10));
  }
  {
    // The program itself ends at once: its answer counts, the limit is not waited for.
    const auto start = Clock::now();
    auto r =
        runWithTimeLimit("/bin/sh", {"-c", "sleep 30 & echo $!; exit 0"}, seconds(20), 1 << 20);
    ASSERT_TRUE(r.ok());
    stopProcess(r.value().out);
    EXPECT_FALSE(r.value().timedOut);
    EXPECT_EQ(r.value().exitStatus, 0);
    EXPECT_NE(r.value().out, "");
    EXPECT_LT(Clock::now() - start, seconds(10));
  }
}

TEST(RunWithTimeLimit, ProgramThatCannotStartIsAnError) {
  testing::TempDir dir;
  EXPECT_FALSE(runWithTimeLimit(dir / "missing", {}, seconds(1), 100).ok());
}

TEST(RunCommand, ChildInheritsNothingOfOurs) {
  // A descriptor we hold, one handed down without close-on-exec, and the pipes runCommand makes:
  // none of them may reach the child.
  testing::TempDir dir;
  auto held = createTemporaryFile(dir.path(), "held-", "", 0600);
  ASSERT_TRUE(held.ok());
  UniqueFd handedDown(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(handedDown.valid());
  auto r = runCommand(TAVOLIN_TEST_HELPER, {"list-fds"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().out, "0\n1\n2\n");
}

}  // namespace
}  // namespace tavolin
