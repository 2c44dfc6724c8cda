#include "platform/full_sync.h"

#include <unistd.h>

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

}  // namespace
}  // namespace tavolin
