#include "save/telegram_chunk_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "wire/frame.h"
#include "wire/telegram_chunk.h"

namespace tavolin {
namespace {

std::string framed(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes + std::string(body);
}

// The reader decodes exactly as readMessage does into a telegramChunk, frame after frame, and
// nothing of one frame is left in the next.
TEST(TelegramChunkReaderTest, AgreesWithTheRecordDecoder) {
  const std::string bytes(1000, '\x7f');
  const std::string b64 = encodeBase64(bytes);
  const std::string bodies[] = {
      R"({"Chunk":")" + b64 + R"(","Abort":false,"Finish":false})",
      R"({"Finish":true})",
      R"({"chunk":"Zm9v","ABORT":true})",
      R"({"Chunk":"Zm9v","Chunk":null})",
      R"({"Chunk":"Zm9v\/\u0041A=","x":[{},[]]})",
      R"({"Chunk":"Zm9","Finish":true})",
      R"({"Chunk":"Zm9v!"})",
      R"({"Chunk":1})",
      R"({"Chunk":"\u00e9"})",
      "{\"Chunk\":\"Zm9v\xc3\xa9"
      "AAAA\"}",
      "{\"Chunk\":\"Zm9vAA\xff\xfe"
      "==\"}",
      "{\"Chunk\":\"Zm\xff\\u0041\"}",
      R"({"Abort":"yes"})",
      R"({"Chunk":"Zm9v"} x)",
      R"(null)",
      R"("text")",
      R"({"Chunk":"Zm9v",})",
  };
  std::string stream;
  for (const auto& body : bodies) stream += framed(body);
  MemoryReader in(stream);
  TelegramChunkReader reader;
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    telegramChunk expected;
    Error wanted = decodeJson(body, expected);
    Error got = reader.next(in);
    EXPECT_EQ(got.ok(), wanted.ok());
    EXPECT_EQ(got.message(), wanted.message());
    if (wanted.ok() && got.ok()) {
      EXPECT_EQ(reader.chunk(), expected.Chunk.data);
      EXPECT_EQ(reader.abort(), expected.Abort);
      EXPECT_EQ(reader.finish(), expected.Finish);
    }
  }
  EXPECT_EQ(in.consumed(), stream.size());  // never reads past a frame
  Error end = reader.next(in);
  EXPECT_TRUE(end.isEndOfInput());
}

TEST(TelegramChunkReaderTest, FramesOutsideTheBounds) {
  for (std::string_view header :
       {std::string_view("\x01\0\0\0", 4), std::string_view("\x01\0\x10\0", 4)}) {
    const std::string bytes = std::string(header) + "{}";
    MemoryReader in(bytes);
    TelegramChunkReader reader;
    Error e = reader.next(in);
    EXPECT_EQ(e.message(), "invalid native message size");
    EXPECT_FALSE(e.isEndOfInput());
  }
  const std::string cut = framed(R"({"Finish":true})");
  for (std::size_t size : {std::size_t{2}, cut.size() - 1}) {
    MemoryReader in(std::string_view(cut).substr(0, size));
    TelegramChunkReader reader;
    EXPECT_TRUE(reader.next(in).isEndOfInput()) << size;
  }
}

}  // namespace
}  // namespace tavolin
