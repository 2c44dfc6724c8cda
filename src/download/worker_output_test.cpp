#include "download/worker_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

// What the worker loop gets when it takes from the queue after each piece of output.
std::vector<std::string> takenAfterEachPiece(const std::vector<std::string>& pieces,
                                             bool ended = true) {
  ProgressQueue queue;
  OutputLines lines(queue);
  std::vector<std::string> taken;
  std::string line;
  for (const auto& piece : pieces) {
    lines.feed(piece);
    if (queue.take(line)) taken.push_back(line);
  }
  if (ended) lines.end();
  if (queue.take(line)) taken.push_back(line);
  EXPECT_EQ(queue.closed(), ended);
  return taken;
}

using Lines = std::vector<std::string>;

TEST(WorkerOutputTest, ProgressLinesArePassedOnWithTheirNewline) {
  EXPECT_EQ(takenAfterEachPiece({"[download] Destination: video.mp4\n",
                                 "DB_PROGRESS 1024 45677 NA\n", "  DB_PROGRESS 1 2 3\n",
                                 "DB_PROGRESS 45677 45677 NA\n", "\n", "DB_PROGRESS\t1 2 3\n"}),
            (Lines{"DB_PROGRESS 1024 45677 NA\n", "DB_PROGRESS 45677 45677 NA\n"}));
}

TEST(WorkerOutputTest, LinesAreJoinedAcrossPiecesAndTheLastNeedsNoNewline) {
  EXPECT_EQ(takenAfterEachPiece({"DB_PRO", "GRESS 1 ", "2 3", "\nDB_PROGRESS 4 5 6"}),
            (Lines{"DB_PROGRESS 1 2 3\n", "DB_PROGRESS 4 5 6"}));
  // Until the output ends, an unfinished line is not a line.
  EXPECT_EQ(takenAfterEachPiece({"DB_PROGRESS 4 5 6"}, false), Lines{});
  EXPECT_EQ(takenAfterEachPiece({"DB_PROGRESS 1 2 3\r\n", "x"}), Lines{"DB_PROGRESS 1 2 3\r\n"});
}

TEST(WorkerOutputTest, TheNewestLineTakesTheSlot) {
  EXPECT_EQ(takenAfterEachPiece({"DB_PROGRESS 1 9 NA\nDB_PROGRESS 2 9 NA\nDB_PROGRESS 3 9 NA\n",
                                 "DB_PROGRESS 4 9 NA\n"}),
            (Lines{"DB_PROGRESS 3 9 NA\n", "DB_PROGRESS 4 9 NA\n"}));
  // Other lines between them neither take the slot nor free it.
  EXPECT_EQ(takenAfterEachPiece({"[info] x\nDB_PROGRESS 1 9 NA\n[info] y\nDB_PROGRESS 2 9 NA\n",
                                 "[Merger] Merging formats into \"video.mp4\"\n"}),
            Lines{"DB_PROGRESS 2 9 NA\n"});

  ProgressQueue queue;
  std::string line = "left alone";
  EXPECT_FALSE(queue.take(line));
  EXPECT_EQ(line, "left alone");
  queue.offer("a");
  queue.offer("b");
  queue.close();
  queue.offer("c");
  EXPECT_TRUE(queue.take(line));  // still there after the close
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(queue.take(line));
}

TEST(WorkerOutputTest, OverLongLinesKeepTheirStartOnly) {
  const std::string start = "DB_PROGRESS 1 2 3";
  const std::string filler(maxKeptLineBytes, ' ');
  // Kept: the start and enough filler to make up maxKeptLineBytes; the rest and the newline are
  // dropped, and the next line starts clean.
  const std::string kept = (start + filler).substr(0, maxKeptLineBytes);
  EXPECT_EQ(takenAfterEachPiece({start, filler, filler + "x\n", "DB_PROGRESS 4 5 6\n"}),
            (Lines{kept, "DB_PROGRESS 4 5 6\n"}));
  // A long line that is no progress line stays none, in any number of pieces.
  std::vector<std::string> pieces(100, std::string(1000, 'x'));
  pieces.back() += "DB_PROGRESS 1 2 3\n";
  EXPECT_EQ(takenAfterEachPiece(pieces), Lines{});
  // A line of exactly maxKeptLineBytes with its newline loses the newline only.
  const std::string exact = start + std::string(maxKeptLineBytes - start.size(), ' ');
  EXPECT_EQ(takenAfterEachPiece({exact + "\n"}), Lines{exact});
}

}  // namespace
}  // namespace tavolin
