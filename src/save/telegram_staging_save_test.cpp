#include "save/telegram_staging_save.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

constexpr char stagingRefused[] = "Invalid Telegram staging file.";
constexpr char nameRefused[] = "Invalid Telegram download filename.";

const std::string id = "0123456789abcdef0123456789abcdef";
const std::string otherID = "fedcba9876543210fedcba9876543210";
const std::string staging = "/Users/u/Downloads/Tavolin-Telegram/";
const std::string nameEnd = "_20240131-123456.mp4";

struct Request {
  std::string ID = id;
  std::string Source = staging + id + ".mp4";
  std::string Directory = "/Users/u/Movies";
  std::string Folder = "Chat_-1001234567890";
  std::string Filename = "video_20240131-123456.mp4";
  std::int64_t TotalBytes = 1;
};

message messageOf(const Request& r) {
  message m;
  m.Action = "saveTelegramDownload";
  m.ID = r.ID;
  m.Source = r.Source;
  m.Directory = r.Directory;
  m.Folder = r.Folder;
  m.Filename = r.Filename;
  m.TotalBytes = r.TotalBytes;
  return m;
}

// Request with one member changed from a valid one.
Request with(void (*change)(Request&)) {
  Request r;
  change(r);
  return r;
}

TEST(CheckTelegramStagingRequestTest, RefusesInOrderWithoutLookingAtFiles) {
  struct Case {
    const char* what;
    Request request;
    std::string expected;  // "" when accepted
  } cases[] = {
      {"a valid request", Request{}, ""},
      {"an untidy source, cleaned first", with([](Request& r) {
         r.Source = "/Users/u//Downloads/./x/../Tavolin-Telegram/" + id + ".mp4/";
       }),
       ""},
      {"the staging folder at the root", with([](Request& r) {
         r.Source = "/Tavolin-Telegram/" + id + ".m2ts";
         r.Filename = "video_20240131-1234.m2ts";
       }),
       ""},
      {"a chat folder with a date", with([](Request& r) { r.Folder = "Chat name_42_20240131"; }),
       ""},
      {"a large size", with([](Request& r) { r.TotalBytes = INT64_MAX; }), ""},
      {"a file name of 240 bytes",
       with([](Request& r) { r.Filename = std::string(240 - nameEnd.size(), 'v') + nameEnd; }), ""},

      {"an upper-case ID", with([](Request& r) {
         r.ID = "0123456789ABCDEF0123456789ABCDEF";
         r.Source = staging + r.ID + ".mp4";
       }),
       stagingRefused},
      {"a short ID", with([](Request& r) {
         r.ID = id.substr(1);
         r.Source = staging + r.ID + ".mp4";
       }),
       stagingRefused},
      {"no ID", with([](Request& r) { r.ID = ""; }), stagingRefused},
      {"a relative source", with([](Request& r) { r.Source = "Tavolin-Telegram/" + id + ".mp4"; }),
       stagingRefused},
      {"an empty source", with([](Request& r) { r.Source = ""; }), stagingRefused},
      {"a staging file of another ID",
       with([](Request& r) { r.Source = staging + otherID + ".mp4"; }), stagingRefused},
      {"a staging file with more before the ID",
       with([](Request& r) { r.Source = staging + "x" + id + ".mp4"; }), stagingRefused},
      {"a staging file without extension", with([](Request& r) { r.Source = staging + id; }),
       stagingRefused},
      {"an upper-case extension", with([](Request& r) {
         r.Source = staging + id + ".MP4";
         r.Filename = "video_20240131-123456.MP4";
       }),
       stagingRefused},
      {"an extension that is no video's", with([](Request& r) {
         r.Source = staging + id + ".txt";
         r.Filename = "video_20240131-123456.txt";
       }),
       stagingRefused},
      {"a staging folder of another name",
       with([](Request& r) { r.Source = "/Users/u/Downloads/tavolin-telegram/" + id + ".mp4"; }),
       stagingRefused},
      {"a staging folder only before cleaning",
       with([](Request& r) { r.Source = staging + "../" + id + ".mp4"; }), stagingRefused},
      {"the staging folder further up",
       with([](Request& r) { r.Source = staging + "sub/" + id + ".mp4"; }), stagingRefused},
      {"an empty destination", with([](Request& r) { r.Directory = ""; }), stagingRefused},
      {"a size of 0", with([](Request& r) { r.TotalBytes = 0; }), stagingRefused},
      {"a negative size", with([](Request& r) { r.TotalBytes = -1; }), stagingRefused},
      {"bad staging and a bad name", with([](Request& r) {
         r.TotalBytes = 0;
         r.Filename = "";
       }),
       stagingRefused},

      {"another extension in the file name",
       with([](Request& r) { r.Filename = "video_20240131-123456.mkv"; }), nameRefused},
      {"a file name without the date and number",
       with([](Request& r) { r.Filename = "video.mp4"; }), nameRefused},
      {"a file name with a slash",
       with([](Request& r) { r.Filename = "a/video_20240131-123456.mp4"; }), nameRefused},
      {"a file name with a colon",
       with([](Request& r) { r.Filename = "a:video_20240131-123456.mp4"; }), nameRefused},
      {"a file name with a line feed",
       with([](Request& r) { r.Filename = "a\nvideo_20240131-123456.mp4"; }), nameRefused},
      {"a file name of 241 bytes",
       with([](Request& r) { r.Filename = std::string(241 - nameEnd.size(), 'v') + nameEnd; }),
       nameRefused},
      {"an empty file name", with([](Request& r) { r.Filename = ""; }), nameRefused},
      {"a chat folder without its number", with([](Request& r) { r.Folder = "Chat"; }),
       nameRefused},
      {"a chat folder with a 16-digit number",
       with([](Request& r) { r.Folder = "Chat_1234567890123456"; }), nameRefused},
      {"a chat folder with a slash", with([](Request& r) { r.Folder = "a/Chat_42"; }), nameRefused},
      {"a chat folder with a backslash", with([](Request& r) { r.Folder = "a\\Chat_42"; }),
       nameRefused},
      {"a chat folder with NUL", with([](Request& r) { r.Folder = std::string("Chat\0_42", 8); }),
       nameRefused},
      {"an empty chat folder", with([](Request& r) { r.Folder = ""; }), nameRefused},
  };
  for (const auto& c : cases) {
    const Error e = checkTelegramStagingRequest(messageOf(c.request));
    EXPECT_EQ(e.message(), c.expected) << c.what;
    EXPECT_EQ(e.ok(), c.expected.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tavolin
