#include "download/output_tail.h"

#include <string>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

// Fed in pieces of every size, the tail is the stream's end, and cut says whether it is all.
TEST(OutputTailTest, KeepsTheEndOfTheStreamWhateverThePieces) {
  std::string stream;
  for (int i = 0; i < 300; ++i) stream += "line " + std::to_string(i) + "\n";
  for (std::size_t bound :
       {std::size_t{1}, std::size_t{7}, std::size_t{100}, stream.size(), stream.size() + 5}) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, stream.size()}) {
      OutputTail tail(bound);
      for (std::size_t at = 0; at < stream.size(); at += piece)
        tail.feed(std::string_view(stream).substr(at, piece));
      const std::size_t kept = std::min(bound, stream.size());
      EXPECT_EQ(tail.text(), stream.substr(stream.size() - kept)) << bound << " " << piece;
      EXPECT_EQ(tail.cut(), kept < stream.size()) << bound << " " << piece;
    }
  }
  OutputTail none(0);
  none.feed("");
  EXPECT_FALSE(none.cut());
  none.feed("x");
  EXPECT_TRUE(none.cut());
  EXPECT_EQ(none.text(), "");
}

}  // namespace
}  // namespace tavolin
