#include "cli/session/replies.h"

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

TEST(Replies, StatusBatchRepliesKeepEveryJobInOrder) {
  auto reply = decodeReply(
      R"({"statuses":{"0123456789abcdef0123456789abcdef":{"state":"running","filesExist":false,)"
      R"("totalBytes":100,"downloadedBytes":40,"progress":40,"canCancel":true},)"
      R"("ffffffffffffffffffffffffffffffff":{"state":"done","files":["/d/Clip.mp4"],)"
      R"("filesExist":true,"totalBytes":7,"progress":100}},"telegramSave":true})");
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  const auto& items = reply.value().statuses.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(items[0].status.State, "running");
  EXPECT_EQ(items[0].status.DownloadedBytes, 40);
  EXPECT_TRUE(items[0].status.CanCancel);
  EXPECT_EQ(items[1].status.Files, std::vector<std::string>{"/d/Clip.mp4"});
  EXPECT_TRUE(items[1].status.FilesExist);
  EXPECT_EQ(reply.value().version, "");
}

TEST(Replies, TheOtherRepliesFillTheirMembers) {
  auto started = decodeReply(R"({"id":"0123456789abcdef0123456789abcdef","number":"20260101-1"})");
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(started.value().id, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(started.value().number, "20260101-1");
  auto ready = decodeReply(R"({"ready":true})");
  ASSERT_TRUE(ready.ok());
  EXPECT_TRUE(ready.value().ready);
  EXPECT_FALSE(ready.value().ok);
  auto refused = decodeReply("{\"error\":\"未知操作。\"}");
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused.value().error, "未知操作。");
}

TEST(Replies, RepliesOfAnotherFormAreRefused) {
  for (const char* body : {"", "[]", "\"ok\"", "null", "{\"ok\":\"yes\"}", "{\"statuses\":[]}",
                           "{\"statuses\":{\"x\":1}}", "{} {}", "{\"version\":2}"}) {
    EXPECT_FALSE(decodeReply(body).ok()) << body;
  }
}

TEST(Replies, AnErrorReplyIsAnObjectWithAnErrorMember) {
  struct Case {
    const char* body;
    bool error;
  } cases[] = {
      {R"({"error":"Invalid download ID."})", true},
      {R"({"a":[1,{"error":1}],"error":null})", true},
      {R"({"ok":true})", false},
      {R"({"a":{"error":"nested"}})", false},
      {R"(["error"])", false},
      {R"({"error":)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isErrorReply(c.body), c.error) << c.body;
}

}  // namespace
}  // namespace tavolin::cli
