#include "wire/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "wire/message.h"
#include "wire/telegram_chunk.h"

namespace tavolin {
namespace {

std::string lengthBytes(std::uint32_t n) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes;
}

std::string frame(std::string_view body) {
  return lengthBytes(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

TEST(ReadMessage, ReadsExactlyOneFrame) {
  std::string input = frame(R"({"action":"cancel","ID":"x"})") + frame("{}");
  MemoryReader in(input);
  message m;
  ASSERT_FALSE(readMessage(in, m));
  EXPECT_EQ(m.Action, "cancel");
  EXPECT_EQ(m.ID, "x");
  EXPECT_EQ(in.consumed(), input.size() - 6);  // the next frame is untouched
}

TEST(ReadMessage, SizeBounds) {
  struct Case {
    std::uint32_t length;
    bool sizeError;
  } cases[] = {{0, true},        {1, true},       {2, false},
               {1048576, false}, {1048577, true}, {0xFFFFFFFF, true}};
  for (const auto& c : cases) {
    // The body is shorter than announced: a size error must come before any body read.
    std::string input = lengthBytes(c.length) + "{}";
    MemoryReader in(input);
    message m;
    Error e = readMessage(in, m);
    if (c.sizeError) {
      EXPECT_EQ(e.message(), "invalid native message size") << c.length;
      EXPECT_EQ(in.consumed(), 4u);
    } else if (c.length == 2) {
      EXPECT_FALSE(e);
    } else {
      EXPECT_TRUE(e.isEndOfInput()) << c.length;
    }
  }
}

TEST(ReadMessage, LargestFrameIsRead) {
  std::string body = "{\"Title\":\"" + std::string(1048576 - 12, 'a') + "\"}";
  ASSERT_EQ(body.size(), 1048576u);
  std::string input = frame(body);
  MemoryReader in(input);
  message m;
  ASSERT_FALSE(readMessage(in, m));
  EXPECT_EQ(m.Title.size(), 1048576u - 12);
}

TEST(ReadMessage, TruncatedInput) {
  for (std::string input :
       {std::string(), std::string("\x05\x00", 2), lengthBytes(10) + "{\"a\":"}) {
    MemoryReader in(input);
    message m;
    Error e = readMessage(in, m);
    EXPECT_TRUE(e.isEndOfInput()) << input.size();
  }
  MemoryReader empty("");
  message m;
  EXPECT_EQ(readMessage(empty, m).message(), "EOF");
}

TEST(ReadMessage, BodyMustDecode) {
  for (std::string_view body : {"[]", "\"x\"", "{} {}", "{\"TotalBytes\":1.5}",
                                "{\"TotalBytes\":1e3}", "{\"TotalBytes\":\"3\"}", "{,}"}) {
    std::string input = frame(body);
    MemoryReader in(input);
    message m;
    Error e = readMessage(in, m);
    EXPECT_TRUE(e) << body;
    EXPECT_FALSE(e.isEndOfInput()) << body;
  }
}

TEST(Message, DecodesEveryField) {
  std::string body = R"({"Action":"download","ID":"i","IDs":["a"],"Directory":"/d",
    "AuthorFolder":["x","y"],"AuthorID":"au","URL":"https://u","Referer":"https://r",
    "Kind":"k","Title":"t","VideoID":"v","UserAgent":"ua","Source":"/s","Folder":"f",
    "Filename":"n.mp4","TotalBytes":123,"EdgeSiteCookies":[{"domain":".x.com","path":"/",
    "name":"n","value":"v","hostOnly":true,"secure":true,"expirationDate":1.5},null]})";
  message m;
  ASSERT_FALSE(decodeJson(body, m));
  EXPECT_EQ(m.Action, "download");
  EXPECT_EQ(m.AuthorFolder->at(1), "y");
  EXPECT_EQ(m.TotalBytes, 123);
  ASSERT_EQ(m.EdgeSiteCookies->size(), 2u);
  const siteCookie& c = m.EdgeSiteCookies->at(0);
  EXPECT_EQ(c.Domain, ".x.com");
  EXPECT_TRUE(c.HostOnly);
  EXPECT_TRUE(c.Secure);
  EXPECT_EQ(c.ExpirationDate, 1.5);
  EXPECT_EQ(m.EdgeSiteCookies->at(1).Name, "");  // null element: an empty cookie
}

TEST(Message, EncodesAllMembersInFieldOrder) {
  message m;
  m.Action = "download";
  m.AuthorFolder = std::vector<std::string>{};
  m.EdgeSiteCookies = std::vector<siteCookie>{siteCookie{}};
  auto text = encodeJson(toJson(m));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(),
            R"({"Action":"download","ID":"","IDs":null,"Directory":"","AuthorFolder":[],)"
            R"("AuthorID":"","URL":"","Referer":"","Kind":"","Title":"","VideoID":"",)"
            R"("UserAgent":"","EdgeSiteCookies":[{"Domain":"","Path":"","Name":"","Value":"",)"
            R"("HostOnly":false,"Secure":false,"ExpirationDate":0}],"Source":"","Folder":"",)"
            R"("Filename":"","TotalBytes":0})");
  // And it reads back to the same record.
  message back;
  ASSERT_FALSE(decodeJson(text.value(), back));
  EXPECT_EQ(back.Action, "download");
  EXPECT_FALSE(back.IDs.has_value());
  EXPECT_TRUE(back.AuthorFolder->empty());
}

TEST(TelegramChunk, DecodesBase64AndFlags) {
  telegramChunk c;
  ASSERT_FALSE(decodeJson(R"({"chunk":"AAEC/w==","FINISH":true})", c));
  EXPECT_EQ(c.Chunk.data, std::string("\x00\x01\x02\xff", 4));
  EXPECT_TRUE(c.Finish);
  EXPECT_FALSE(c.Abort);
  telegramChunk bad;
  EXPECT_TRUE(decodeJson(R"({"chunk":"AAEC/w"})", bad));
}

TEST(WriteReply, FramesTheSortedObject) {
  StringWriter out;
  ASSERT_FALSE(writeReply(out, response{{"ok", Json(true)}, {"error", Json("<\xe4\xb8\xad>")}}));
  std::string body = R"({"error":"\u003c)"
                     "\xe4\xb8\xad"
                     R"(\u003e","ok":true})";
  EXPECT_EQ(out.text, frame(body));
}

TEST(WriteReply, SizeBound) {
  // {"x":"..."} is 8 bytes around the text.
  StringWriter fits;
  ASSERT_FALSE(writeReply(fits, response{{"x", Json(std::string(1048576 - 8, 'a'))}}));
  EXPECT_EQ(fits.text.size(), 4u + 1048576u);

  StringWriter over;
  EXPECT_EQ(writeReply(over, response{{"x", Json(std::string(1048576 - 7, 'a'))}}).message(),
            "invalid native reply");
  EXPECT_TRUE(over.text.empty());

  StringWriter nan;
  EXPECT_EQ(writeReply(nan, response{{"x", Json(std::nan(""))}}).message(), "invalid native reply");
  EXPECT_TRUE(nan.text.empty());
}

TEST(WriteReply, UnknownActionReplyIsTwentySevenBytes) {
  StringWriter out;
  ASSERT_FALSE(writeReply(out, errorReply("未知操作。")));
  EXPECT_EQ(out.text, frame("{\"error\":\"未知操作。\"}"));
  EXPECT_EQ(out.text.size(), 4u + 27u);
}

}  // namespace
}  // namespace tavolin
