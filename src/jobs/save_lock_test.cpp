#include "jobs/save_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;
using testing::TempDir;

// The system's text for EAGAIN, which flock gives for a non-waiting request when another open file
// holds the lock.
constexpr char wouldBlock[] = ": Resource temporarily unavailable";

// A second process holding the save lock on path, through the test helper.
ChildProcess startHolder(const std::string& path) {
  auto child = ChildProcess::start(TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", path}});
  EXPECT_TRUE(child.ok()) << child.error().message();
  // ASSERT macros need a void function, so a failed start is recorded with EXPECT and an empty
  // ChildProcess goes back.
  if (!child.ok()) return ChildProcess();
  // Waiting for this line means the helper has the lock before the test goes on; otherwise the
  // test's own attempt could come first.
  EXPECT_EQ(child.value().readLine(), "locked");
  return child.take();
}

TEST(SaveLockTest, ALockHeldByAnotherProcessFailsAtOnceUntilReleased) {
  TempDir dir;
  const std::string path = dir / "job.lock";
  ChildProcess holder = startHolder(path);

  auto refused = lockSave(path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "flock " + path + wouldBlock);

  ASSERT_FALSE(holder.send("release\n"));
  // Wait for the reply, or the next attempt could run before the helper has let go.
  ASSERT_EQ(holder.readLine(), "released");
  auto taken = lockSave(path);  // the holder is still running
  ASSERT_TRUE(taken.ok()) << taken.error().message();
  EXPECT_TRUE(taken.value().held());

  // Now the other process is the one refused.
  auto second = testing::runProcess(TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", path}});
  // This says only that the helper could be run; its refusal shows in the exit code and error text
  // below.
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(second.value().exitCode, 1);
  EXPECT_EQ(second.value().err, "flock " + path + wouldBlock + "\n");

  taken.value().release();
  EXPECT_FALSE(taken.value().held());
  EXPECT_EQ(holder.finish().exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << "the lock file stays";
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(SaveLockTest, AProcessThatEndsDropsItsLock) {
  TempDir dir;
  const std::string path = dir / "job.lock";
  ChildProcess holder = startHolder(path);
  EXPECT_FALSE(lockSave(path).ok());
  ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
  // SIGKILL leaves the helper no chance to unlock, so the kernel has to drop the lock. Collecting
  // the child first makes sure that has happened.
  EXPECT_EQ(holder.finish().signal, SIGKILL);
  EXPECT_TRUE(lockSave(path).ok());
}

TEST(SaveLockTest, ASecondLockInTheSameProcessFailsAndTheFirstStaysHeld) {
  TempDir dir;
  const std::string path = dir / "job.lock";
  {
    // With no bits masked out, 0600 can come only from the mode the lock file is created with.
    testing::ScopedUmask mask(0);
    auto first = lockSave(path);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(testing::permissionBits(path), 0600u);

    // flock belongs to the open file, not the process, so a second open conflicts even here.
    auto second = lockSave(path);
    EXPECT_FALSE(second.ok());
    // The refused attempt closed only its own file.
    EXPECT_FALSE(lockSave(path).ok());
  }
  // The first lock went with its object.
  auto again = lockSave(path);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

// Another process holds the lock for a moment (a reclaim removing the job's leftovers) or for
// good (a save of the same job that is still running).
TEST(SaveLockTest, AWaitOutlastsAHolderThatLetsGoWithinItAndNoOther) {
  struct Case {
    const char* what;
    milliseconds wait;
    std::optional<milliseconds> releasedAfter;  // held throughout when empty
    bool taken;
  } cases[] = {
      {"let go within the wait", momentaryLockWait, milliseconds(300), true},
      {"held past the wait", milliseconds(300), std::nullopt, false},
      {"no wait: one try", milliseconds(0), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "job.lock";
    ChildProcess holder = startHolder(path);

    const auto start = std::chrono::steady_clock::now();
    std::thread releaser;
    if (c.releasedAfter) {
      releaser = std::thread([&holder, after = *c.releasedAfter] {
        std::this_thread::sleep_for(after);
        EXPECT_FALSE(holder.send("release\n"));
      });
    }
    auto lock = lockSaveWithin(path, c.wait);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (releaser.joinable()) releaser.join();

    EXPECT_EQ(lock.ok(), c.taken);
    if (c.taken) {
      EXPECT_TRUE(lock.value().held());
      EXPECT_GE(waited, *c.releasedAfter);
      // Taken soon after it was let go, not at the end of the wait.
      EXPECT_LT(waited, *c.releasedAfter + milliseconds(700));
      EXPECT_EQ(holder.readLine(), "released");
    } else {
      EXPECT_EQ(lock.error().message(), "flock " + path + wouldBlock) << "the last try's error";
      EXPECT_GE(waited, c.wait) << "the whole wait";
      EXPECT_LT(waited, c.wait + milliseconds(700));
      EXPECT_FALSE(lockSave(path).ok()) << "the holder keeps its lock";
    }
    EXPECT_EQ(holder.finish().exitCode, 0);
  }
}

TEST(SaveLockTest, AnUnopenableLockFileFails) {
  TempDir dir;
  auto lock = lockSave(dir / "missing/job.lock");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message(),
            "open " + dir / "missing/job.lock" + ": No such file or directory");
}

// For a job only looked at: its lock is taken where it has a lock file, and none is made.
TEST(SaveLockTest, AnExistingLockIsTakenAndAMissingOneIsNotMade) {
  TempDir dir;
  const std::string path = dir / "job.lock";
  auto missing = lockExistingSave(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + path + ": No such file or directory");
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0);

  testing::writeText(path, "");
  auto lock = lockExistingSave(path);
  ASSERT_TRUE(lock.ok()) << lock.error().message();
  EXPECT_TRUE(lock.value().held());
  EXPECT_FALSE(lockSave(path).ok());  // held, as lockSave's lock is
  lock.value().release();
  {
    ChildProcess holder = startHolder(path);
    EXPECT_FALSE(lockExistingSave(path).ok());
  }
}

TEST(SaveLockTest, OnlyARegularFileIsLockedAndNothingIsMadeThroughALink) {
  TempDir dir;
  testing::writeText(dir / "victim", "precious");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "link.lock").c_str()), 0);
  // The link's target does not exist: an open that followed the link while creating would make it.
  ASSERT_EQ(::symlink((dir / "created").c_str(), (dir / "dangling.lock").c_str()), 0);
  // Neither blocks the open: a FIFO without a writer, nor one with a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "lonely-fifo.lock").c_str(), 0600), 0);
  // Opening for reading and writing supplies a writer at once; a non-blocking write-only open
  // would fail with ENXIO, as nobody reads.
  const int writer = ::open((dir / "fifo.lock").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::mkdir((dir / "folder.lock").c_str(), 0700), 0);

  for (const char* name :
       {"link.lock", "dangling.lock", "fifo.lock", "lonely-fifo.lock", "folder.lock"}) {
    auto lock = lockSave(dir / name);
    EXPECT_FALSE(lock.ok()) << name;
  }
  EXPECT_EQ(lockSave(dir / "link.lock").error().message(),
            "open " + dir / "link.lock" + ": Too many levels of symbolic links");
  EXPECT_EQ(lockSave(dir / "fifo.lock").error().message(),
            "open " + dir / "fifo.lock" + ": not a regular file");
  ::close(writer);

  EXPECT_EQ(testing::readText(dir / "victim"), "precious");
  struct stat st {};
  EXPECT_NE(::lstat((dir / "created").c_str(), &st), 0) << "nothing is created through a link";
}

}  // namespace
}  // namespace tavolin
