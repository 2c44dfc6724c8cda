#include "platform/random.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

TEST(RandomBytesTest, FillsTheWholeBufferWithFreshBytes) {
  // Large enough for the system to hand the bytes over in more than one piece.
  std::vector<unsigned char> first(1 << 20), second(1 << 20);
  ASSERT_FALSE(randomBytes(first.data(), first.size()));
  ASSERT_FALSE(randomBytes(second.data(), second.size()));
  EXPECT_NE(first, second);
  // The last 32 bytes all zero would mean the end was never written.
  auto allZero = [](const std::vector<unsigned char>& v) {
    return std::all_of(v.end() - 32, v.end(), [](unsigned char b) { return b == 0; });
  };
  EXPECT_FALSE(allZero(first));
  EXPECT_FALSE(allZero(second));
}

}  // namespace
}  // namespace tavolin
