#include "download/worker_request.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "download/worker_handoff.h"
#include "platform/pipe.h"

namespace tavolin {
namespace {

constexpr std::size_t incomplete = std::string_view::npos;

// Where the first value of text ends, fed in pieces of the given size, or incomplete; at the
// end of the text the input ends.
std::size_t valueEnd(std::string_view text, std::size_t pieceSize) {
  FirstJsonValue value;
  for (std::size_t pos = 0; pos < text.size(); pos += pieceSize) {
    const std::size_t used = value.feed(text.substr(pos, pieceSize));
    if (used != incomplete) {
      EXPECT_TRUE(value.complete());
      return pos + used;
    }
  }
  return value.completeAtEnd() ? text.size() : incomplete;
}

TEST(FirstJsonValueTest, TheFirstValueEndsWhereItCloses) {
  struct Case {
    std::string text;
    std::size_t end;
  } cases[] = {
      {R"({"a":1})", 7},
      {R"( {"a":1} {"b":2})", 8},
      {"\r\n\t[1,[2,{}]]junk", 13},
      {R"({"a":"}\"]"}]]])", 12},  // brackets inside strings, escaped quotes
      {R"({"a":"\\"}x)", 10},      // an escaped backslash ends no string
      {R"("text" 1)", 6},
      {R"("a\"b")", 6},
      {"123 456", 3},
      {"true,", 4},
      {"null", 4},  // a bare value may end with the input
      {"-1.5e3", 6},
      {"{]", 2},  // not well formed: left to the JSON reader
      {"", incomplete},
      {"  \n ", incomplete},
      {R"({"a":1)", incomplete},
      {R"({"a":"})", incomplete},
      {R"("abc\")", incomplete},
      {"[[[]]", incomplete},
  };
  for (const auto& c : cases) {
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, std::size_t{1000}})
      EXPECT_EQ(valueEnd(c.text, pieceSize), c.end) << c.text << " in pieces of " << pieceSize;
  }
}

TEST(FirstJsonValueTest, DeepNestingNeedsNoRecursion) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']') + "x";
  EXPECT_EQ(valueEnd(deep, 65536), deep.size() - 1);
}

// The request read from a pipe that holds input; the write end stays open when keepOpen.
Result<message> readFrom(const std::string& input, bool keepOpen = false) {
  auto pipe = makePipe();
  EXPECT_TRUE(pipe.ok());
  // The pipe holds 64 KiB; larger inputs are written beside the reader.
  std::thread writer([&] {
    // A write after the reader has gone fails with EPIPE instead of ending the test run.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    (void)writeAll(pipe.value().writeEnd.get(), input);
    if (!keepOpen) pipe.value().writeEnd.reset();
  });
  auto request = readWorkerRequest(pipe.value().readEnd.get());
  pipe.value().readEnd.reset();  // a writer still at work gets EPIPE and stops
  writer.join();
  return request;
}

TEST(WorkerRequestTest, TheFirstValueIsTheRequest) {
  auto request = readFrom(R"({"URL":"https://a.example/v","title":"T","Filename":"n"})");
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(request.value().URL, "https://a.example/v");
  EXPECT_EQ(request.value().Title, "T");  // member names match without regard to case
  EXPECT_EQ(request.value().Filename, "n");

  // What follows the value is ignored, however much or malformed, and not waited for.
  for (const std::string& after : {std::string("{\"URL\":\"x\"}"), std::string("]]] not json"),
                                   std::string(4 * 1024 * 1024, 'x')}) {
    request = readFrom(R"( {"URL":"u"})" + after);
    ASSERT_TRUE(request.ok()) << request.error().message();
    EXPECT_EQ(request.value().URL, "u");
  }
  request = readFrom(R"({"URL":"open"})", true);
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(request.value().URL, "open");
}

TEST(WorkerRequestTest, EmptyCutOrOversizedInputFails) {
  const std::string big =
      std::string(R"({"Title":")") + std::string(maxWorkerRequestBytes - 12, 'a') + R"("})";
  ASSERT_EQ(big.size(), maxWorkerRequestBytes);
  EXPECT_TRUE(readFrom(big).ok());  // exactly the limit
  EXPECT_FALSE(readFrom(big.substr(0, big.size() - 1)).ok());

  for (const std::string& input :
       {std::string(), std::string(" \n"), std::string(R"({"URL":"https://a.example/)"),
        std::string(R"({"URL":)"), std::string(R"({"URL" "x"})"), std::string(R"({"URL":7})"),
        std::string("[1]"), std::string("\"text\"")}) {
    EXPECT_FALSE(readFrom(input).ok()) << input;
  }
  EXPECT_EQ(readFrom("").error().message(), "The request is empty.");

  const std::string tooBig =
      std::string(R"({"Title":")") + std::string(maxWorkerRequestBytes, 'a') + R"("})";
  EXPECT_EQ(readFrom(tooBig).error().message(), "The request is too long.");
  EXPECT_FALSE(readFrom(std::string(maxWorkerRequestBytes + 1, ' ')).ok());
}

// A frame body of exactly the frame bound: head, then unit repeated, then tail, with filler
// (which must not change the encoding's size) making up the rest.
std::string fullFrame(const std::string& head, const std::string& unit, const std::string& tail) {
  std::string body = head;
  while (body.size() + unit.size() + tail.size() <= maxFrameSize) body += unit;
  body.append(maxFrameSize - body.size() - tail.size(), ' ');
  return body + tail;
}

TEST(WorkerRequestTest, AnyRequestOfOneFrameReachesTheWorkerWhole) {
  // What grows most when the host writes the amended request out again: an empty cookie record
  // with all its members, characters written as six-byte escapes, invalid bytes as U+FFFD.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"empty cookie records", fullFrame(R"({"EdgeSiteCookies":[{})", ",{}", "]}")},
      {"null cookie records", fullFrame(R"({"EdgeSiteCookies":[null)", ",null", "]}")},
      {"escaped characters", fullFrame(R"({"Title":")", "<>&", "\"}")},
      {"line separators", fullFrame(R"({"Title":")", "\u2028", "\"}")},
      {"invalid bytes", fullFrame(R"({"Title":")", "\xff", "\"}")},
      {"large numbers", fullFrame(R"({"EdgeSiteCookies":[{"expirationDate":1e20})",
                                  R"(,{"expirationDate":1e20})", "]}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.body.size(), maxFrameSize);
    message request;
    ASSERT_FALSE(decodeJson(c.body, request));
    // The host puts in a destination folder of the longest path the system takes, and the job
    // number.
    request.Directory = "/" + std::string(4095, '<');
    request.Filename = "20240102-0123456789";
    auto text = workerRequestText(request);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_LE(text.value().size(), maxWorkerRequestBytes);
    auto read = readFrom(text.value());
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value().Title, request.Title);
    EXPECT_EQ(read.value().EdgeSiteCookies ? read.value().EdgeSiteCookies->size() : 0,
              request.EdgeSiteCookies ? request.EdgeSiteCookies->size() : 0);
  }
}

}  // namespace
}  // namespace tavolin
