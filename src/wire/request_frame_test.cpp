#include "wire/request_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "wire/frame.h"
#include "wire/message.h"

namespace tavolin {
namespace {

TEST(RequestFrame, WhatIsWrittenIsReadBackByTheHostsReader) {
  message request;
  request.Action = "statusBatch";
  request.IDs = std::vector<std::string>{"0123456789abcdef0123456789abcdef"};
  request.Title = "片名 <&>";
  StringWriter out;
  ASSERT_FALSE(writeRequest(out, toJson(request)));
  ASSERT_FALSE(writeRequestText(out, R"({"Action":"cancel"})"));

  MemoryReader in(out.text);
  message first, second;
  ASSERT_FALSE(readMessage(in, first));
  ASSERT_FALSE(readMessage(in, second));
  EXPECT_EQ(in.consumed(), out.text.size());
  EXPECT_EQ(first.Action, "statusBatch");
  EXPECT_EQ(first.IDs, request.IDs);
  EXPECT_EQ(first.Title, request.Title);
  EXPECT_EQ(second.Action, "cancel");
}

TEST(RequestFrame, BodiesOutsideTheRequestBoundsWriteNothing) {
  const std::string atLimit = "\"" + std::string(maxFrameSize - 2, 'a') + "\"";
  struct Case {
    std::string body;
    bool accepted;
  } cases[] = {
      {"", false}, {"1", false}, {"{}", true}, {atLimit, true}, {atLimit + " ", false},
  };
  for (const auto& c : cases) {
    StringWriter out;
    Error e = writeRequestText(out, c.body);
    EXPECT_EQ(e.ok(), c.accepted) << c.body.size();
    EXPECT_EQ(out.text.size(), c.accepted ? c.body.size() + 4 : 0u) << c.body.size();
    if (!c.accepted) {
      EXPECT_EQ(e.message(), "invalid native message size");
    }
  }
}

TEST(RequestFrame, AValueThatCannotBeEncodedWritesNothing) {
  StringWriter out;
  EXPECT_TRUE(writeRequest(out, Json::object({{"x", Json(std::nan(""))}})));
  EXPECT_TRUE(writeRequest(out, Json(std::string(maxFrameSize, 'a'))));
  EXPECT_EQ(out.text, "");
}

}  // namespace
}  // namespace tavolin
