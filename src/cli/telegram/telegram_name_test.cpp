#include "cli/telegram/telegram_name.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "base/patterns.h"
#include "save/clean_segment.h"
#include "support/environment.h"

namespace tavolin::cli {
namespace {

// 2024-05-01 12:34:56 UTC.
constexpr std::time_t may1st = 1714566896;

TEST(TelegramName, StemDateAndExtensionAsTheHostTakesThem) {
  testing::ScopedEnvironment zone("TZ", "UTC0");
  ::tzset();
  struct Case {
    std::string path, filename;
  } cases[] = {
      {"/videos/clip.mp4", "clip_20240501-1234.mp4"},
      {"Holiday.Trip.MOV", "Holiday.Trip_20240501-1234.mov"},
      {"relative/dir/a b:c\\d.webm", "a b_c_d_20240501-1234.webm"},
      {"/x/tab\there\x7f.mkv", "tab_here__20240501-1234.mkv"},
      {"/x/c1\xc2\x85.ts", "c1__20240501-1234.ts"},
      {"/x/.mp4", "video_20240501-1234.mp4"},
      {"/x/片名.m2ts", "片名_20240501-1234.m2ts"},
  };
  for (const auto& c : cases) {
    auto name = telegramFilename(c.path, may1st);
    ASSERT_TRUE(name.ok()) << c.path << ": " << name.error().message();
    EXPECT_EQ(name.value(), c.filename) << c.path;
  }
  ::tzset();
}

TEST(TelegramName, LongStemsAreShortenedWholeCharactersAtATime) {
  const std::vector<std::string> stems = {
      std::string(300, 'a'), std::string(200, 'x') + "片片片片片片片片片片片片片片片片"};
  for (const auto& stem : stems) {
    auto name = telegramFilename("/v/" + stem + ".mp4", may1st);
    ASSERT_TRUE(name.ok());
    EXPECT_LE(name.value().size(), 240u);
    EXPECT_GE(name.value().size(), 238u);
    EXPECT_TRUE(cleanSegment(name.value()));
    EXPECT_TRUE(matchesTelegramFilename(name.value()));
    EXPECT_TRUE(matchesVideoExt(extensionOf(name.value())));
  }
}

TEST(TelegramName, OnlyVideosAreTaken) {
  for (const char* path : {"/v/notes.txt", "/v/clip", "/v/clip.mp4.part", "/v/clip.mp3"}) {
    auto name = telegramFilename(path, may1st);
    ASSERT_FALSE(name.ok()) << path;
    EXPECT_NE(name.error().message().find(".mp4, .mkv"), std::string::npos);
  }
}

TEST(TelegramName, ChatNamesFollowTheHostsRule) {
  struct Case {
    std::string chat;
    bool accepted;
  } cases[] = {
      {"Some Chat_42", true},
      {"Some Chat_-100123", true},
      {"Some Chat_42_20240501", true},
      {"Some Chat", false},
      {"_42", false},
      {"Some/Chat_42", false},
      {"Chat:_42", false},
      {"Chat\n_42", false},
      {"..", false},
      {std::string(238, 'c') + "_4", true},
      {std::string(239, 'c') + "_4", false},
  };
  for (const auto& c : cases) {
    Error e = checkChatName(c.chat);
    EXPECT_EQ(e.ok(), c.accepted) << c.chat;
    if (!c.accepted) {
      EXPECT_NE(e.message().find("\"Some Chat_42\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tavolin::cli
