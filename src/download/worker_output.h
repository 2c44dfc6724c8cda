#pragma once

// The download worker's side of the downloader's standard output: the bytes are cut into lines
// and the progress lines handed on through a queue with room for one line, the newest.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolin {

// How much of one line is kept; the rest of a longer line is dropped as it arrives. A progress
// line needs a few dozen bytes.
inline constexpr std::size_t maxKeptLineBytes = 4096;

// A queue with room for exactly one line, between the output reader (which never waits on it)
// and the worker loop. The line that waits is always the newest: a burst of lines shows where it
// ended, not where it began.
class ProgressQueue {
 public:
  ProgressQueue() { slot_.reserve(maxKeptLineBytes); }

  // Puts line in the slot, in place of a line that still waits there.
  void offer(std::string_view line);
  // Moves the waiting line into line (reusing its storage) and empties the slot. False when
  // no line waits.
  bool take(std::string& line);
  // No more lines will come; a line still waiting can be taken.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  std::string slot_;
  bool full_ = false;
  bool closed_ = false;
};

// Cuts output into lines, each with its newline, the last piece possibly without one, and
// offers the progress lines to queue. Memory stays bounded whatever the output: of a line
// longer than maxKeptLineBytes only the first maxKeptLineBytes bytes are looked at.
class OutputLines {
 public:
  explicit OutputLines(ProgressQueue& queue) : queue_(queue) { line_.reserve(maxKeptLineBytes); }

  void feed(std::string_view bytes);
  // The output has ended (or could not be read on): offers a last piece without a newline, and
  // closes the queue.
  void end();

 private:
  void lineDone();

  ProgressQueue& queue_;
  std::string line_;  // the kept start of the current line; empty between lines
};

}  // namespace tavolin
