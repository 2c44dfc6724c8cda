#include "platform/full_sync.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

TEST(FullSyncTest, FlushesAFileAndReportsWhatCannotBeFlushed) {
  testing::TempDir dir;
  auto file = createTemporaryFile(dir.path(), "sync-", "", 0600);
  ASSERT_TRUE(file.ok()) << file.error().message();
  ASSERT_FALSE(writeAll(file.value().fd.get(), "data"));
  Error flushed = fullSync(file.value().fd.get(), file.value().path);
  EXPECT_FALSE(flushed) << flushed.message();

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Error onPipe = fullSync(ends[1], "pipe");
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_TRUE(onPipe.message().starts_with("fsync pipe: ")) << onPipe.message();
}

// A strong flush that fails with each error in turn, after interruptions; counts its calls.
struct ScriptedFlush {
  static inline std::vector<int> errors;  // what each call fails with; 0: it succeeds
  static inline std::size_t calls = 0;
  static int flush(int) {
    const int error = calls < errors.size() ? errors[calls] : 0;
    ++calls;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

TEST(FullSyncTest, AStrongFlushFallsBackToFsyncOnlyWhereTheFileSystemLacksIt) {
  testing::TempDir dir;
  auto file = createTemporaryFile(dir.path(), "sync-", "", 0600);
  ASSERT_TRUE(file.ok()) << file.error().message();
  const int fd = file.value().fd.get();
  struct Case {
    std::vector<int> errors;
    const char* expected;  // the error's beginning; empty: flushed
    std::size_t calls;
  };
  const Case cases[] = {
      {{}, "", 1},
      {{EINTR, EINTR}, "", 3},
      // Not offered here: fsync (which succeeds on this file) is the best there is.
      {{ENOTTY}, "", 1},
      {{ENOTSUP}, "", 1},
      {{EOPNOTSUPP}, "", 1},
      {{EINVAL}, "", 1},
      {{ENOSYS}, "", 1},  // a FUSE volume
      {{EINTR, ENOTSUP}, "", 2},
      // The drive failed: a later fsync that succeeds would report the data safe.
      {{EIO}, "fcntl F_FULLFSYNC clip: ", 1},
      {{ENOSPC}, "fcntl F_FULLFSYNC clip: ", 1},
      {{EINTR, EIO}, "fcntl F_FULLFSYNC clip: ", 2},
  };
  for (const auto& c : cases) {
    ScriptedFlush::errors = c.errors;
    ScriptedFlush::calls = 0;
    Error e = strongSync(fd, "clip", "fcntl F_FULLFSYNC", ScriptedFlush::flush);
    const std::string shown = c.errors.empty() ? "none" : std::to_string(c.errors.back());
    if (*c.expected == '\0') {
      EXPECT_FALSE(e) << shown << ": " << e.message();
    } else {
      EXPECT_TRUE(e.message().starts_with(c.expected)) << shown << ": " << e.message();
    }
    EXPECT_EQ(ScriptedFlush::calls, c.calls) << shown;
  }
  // The fallback is fsync itself: on a pipe, which fsync refuses too, its error is the result.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ScriptedFlush::errors = {ENOTSUP};
  ScriptedFlush::calls = 0;
  Error onPipe = strongSync(ends[1], "pipe", "fcntl F_FULLFSYNC", ScriptedFlush::flush);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_TRUE(onPipe.message().starts_with("fsync pipe: ")) << onPipe.message();

  EXPECT_FALSE(strongFlushUnsupported(EIO));
  EXPECT_FALSE(strongFlushUnsupported(EINTR));
}

}  // namespace
}  // namespace tavolin
