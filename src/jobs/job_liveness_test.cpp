#include "jobs/job_liveness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "jobs/job_files.h"
#include "jobs/read_status.h"
#include "jobs/save_lock.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using namespace std::chrono_literals;
constexpr char id[] = "0123456789abcdef0123456789abcdef";

TEST(JobLivenessTest, TheLockDecidesAndTheStatusAgeOnlyWithoutOne) {
  const FileTime now = std::chrono::system_clock::now();
  struct Case {
    LockState lock;
    std::chrono::seconds age;  // of the status file
    bool alive;
  } cases[] = {
      {LockState::held, 0s, true},      {LockState::held, 700s, true},  // a stopped worker
      {LockState::held, 86400s, true},  {LockState::free, 0s, true},    // starting
      {LockState::free, 2s, true},      {LockState::free, 3s, false},
      {LockState::free, 700s, false},   {LockState::missing, 0s, true},  // no lock file yet
      {LockState::missing, 600s, true}, {LockState::missing, 601s, false},
      {LockState::unknown, 599s, true}, {LockState::unknown, 601s, false},
      {LockState::free, -60s, true},  // written in the future: as now
  };
  for (const auto& c : cases)
    EXPECT_EQ(workerAlive(c.lock, now - c.age, now), c.alive)
        << static_cast<int>(c.lock) << " " << c.age.count();
}

class JobLivenessFiles : public ::testing::Test {
 protected:
  void status(const std::string& text, int ageSeconds) {
    const std::string path = statusFilePath(app_.path(), id);
    testing::writeText(path, text);
    const timespec when[2] = {{std::time(nullptr) - ageSeconds, 0},
                              {std::time(nullptr) - ageSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
  }
  std::string lockPath() const { return saveLockPath(app_.path(), id); }
  std::string state() const { return readStatus(app_.path(), id, DestinationFile::skip).State; }

  testing::TempDir app_;
};

TEST_F(JobLivenessFiles, EveryCallerGetsTheSameAnswerAndNothingIsCreated) {
  const std::string running = R"({"state":"running"})";
  // No lock file: the status's age decides, and looking makes none.
  status(running, 700);
  EXPECT_TRUE(jobIsOver(app_.path(), id));
  EXPECT_EQ(state(), "error");
  status(running, 10);
  EXPECT_FALSE(jobIsOver(app_.path(), id));
  EXPECT_EQ(state(), "running");
  EXPECT_EQ(lookAtJobLock(app_.path(), id), LockState::missing);
  struct stat none {};
  EXPECT_NE(::lstat(lockPath().c_str(), &none), 0);

  // The lock held: at work, whatever the age; let go: gone at once, past the grace.
  {
    auto lock = lockSave(lockPath());
    ASSERT_TRUE(lock.ok());
    status(running, 700);
    EXPECT_EQ(lookAtJobLock(app_.path(), id), LockState::held);
    EXPECT_FALSE(jobIsOver(app_.path(), id));
    EXPECT_EQ(state(), "running");
  }
  status(running, 3);
  EXPECT_EQ(lookAtJobLock(app_.path(), id), LockState::free);
  EXPECT_TRUE(jobIsOver(app_.path(), id));
  EXPECT_EQ(state(), "error");
  status(running, 0);
  EXPECT_FALSE(jobIsOver(app_.path(), id));
  EXPECT_EQ(state(), "running");
  // Looking let go of the lock again.
  EXPECT_TRUE(lockSave(lockPath()).ok());

  // Ended, or never recorded: over unless its lock is held.
  for (const std::string& text : {std::string(R"({"state":"done"})"), std::string("not json")}) {
    status(text, 0);
    EXPECT_TRUE(jobIsOver(app_.path(), id)) << text;
  }
  ::unlink(statusFilePath(app_.path(), id).c_str());
  EXPECT_TRUE(jobIsOver(app_.path(), id));
  ::unlink(lockPath().c_str());
  EXPECT_TRUE(jobIsOver(app_.path(), id));

  // Something else in the lock's place holds no lock, and proves nothing either way.
  ASSERT_EQ(::symlink("/dev/null", lockPath().c_str()), 0);
  EXPECT_EQ(lookAtJobLock(app_.path(), id), LockState::unknown);
  EXPECT_FALSE(jobIsOver(app_.path(), id));
}

}  // namespace
}  // namespace tavolin
