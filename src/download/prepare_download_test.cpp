#include "download/prepare_download.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::TempDir;

using Arguments = std::vector<std::string>;

constexpr const char* notWeb = "Only HTTP and HTTPS video URLs are supported.";
constexpr const char* youTube = "YouTube downloads are unavailable.";
constexpr const char* telegram = "Use the Telegram download button for this video.";
constexpr const char* mismatch = "The browser cookies do not match this video source.";

siteCookie cookie(std::string domain, bool hostOnly = false) {
  return siteCookie{.Domain = std::move(domain),
                    .Path = "/",
                    .Name = "sid",
                    .Value = "v1",
                    .HostOnly = hostOnly,
                    .Secure = true,
                    .ExpirationDate = 1797468459.5};
}

Arguments front(const std::string& referer) {
  return {"--ignore-config", "--no-playlist", "--socket-timeout", "20", "--referer", referer};
}

TEST(PrepareDownloadTest, BuildsTheFullArgumentListAndTheCookieFile) {
  TempDir dir;
  message request;
  request.URL = "https://WWW.Example.com:8443/watch?v=1#t";
  request.Referer = "HTTPS://www.example.com/list?page=2";
  request.UserAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)";
  request.EdgeSiteCookies = std::vector<siteCookie>{cookie(".EXAMPLE.com")};

  auto prepared = prepareDownload(dir.path(), request);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  const std::string& path = prepared.value().cookieFile;
  EXPECT_TRUE(path.starts_with(dir / "cookies-")) << path;

  Arguments expected = front("HTTPS://www.example.com/list?page=2");
  expected.insert(expected.end(), {"--user-agent", request.UserAgent, "--cookies", path});
  EXPECT_EQ(prepared.value().arguments, expected);

  // The video host is the page's, in lower case, without the port.
  EXPECT_EQ(readText(path),
            "# Netscape HTTP Cookie File\n"
            "www.example.com\tFALSE\t/\tTRUE\t1797468459\tsid\tv1\n");
  EXPECT_EQ(permissionBits(path), 0600u);
  EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

TEST(PrepareDownloadTest, TheRefererDefaultsToThePageURLAsWritten) {
  TempDir dir;
  message request;
  request.URL = "HTTP://Example.COM/a%20b?x=1";
  auto prepared = prepareDownload(dir.path(), request);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  EXPECT_EQ(prepared.value().arguments, front("HTTP://Example.COM/a%20b?x=1"));
  EXPECT_EQ(prepared.value().cookieFile, "");
}

TEST(PrepareDownloadTest, LeavesOutUnusableUserAgents) {
  std::string twoByteCharacters;
  for (int i = 0; i < 255; ++i) twoByteCharacters += "é";
  struct Case {
    const char* what;
    std::string userAgent;
    bool passed;
  } cases[] = {
      {"ordinary", "Mozilla/5.0 (X11; Linux x86_64)", true},
      {"511 bytes", std::string(511, 'a'), true},
      {"512 bytes", std::string(512, 'a'), false},
      {"511 bytes of non-ASCII", twoByteCharacters + "a", true},
      {"512 bytes of non-ASCII", twoByteCharacters + "é", false},
      {"printable non-ASCII", "Mozilla/5.0 (Ünïcödé) 日本語 \xf0\x9f\x99\x82", true},
      {"empty", "", false},
      {"tab", "Mozilla/5.0\t(X11)", false},
      {"line feed", "Mozilla/5.0\n", false},
      {"NUL", std::string("Mozilla\0", 8), false},
      {"DEL", "Mozilla\x7f", false},
      {"U+009F", "Mozilla\xc2\x9f", false},
      {"invalid UTF-8", "Mozilla\xff\xc2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    message request;
    request.URL = "https://example.com/v";
    request.UserAgent = c.userAgent;
    auto prepared = prepareDownload(dir.path(), request);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    Arguments expected = front(request.URL);
    if (c.passed) expected.insert(expected.end(), {"--user-agent", c.userAgent});
    EXPECT_EQ(prepared.value().arguments, expected);
  }
}

TEST(PrepareDownloadTest, NoCookiesMakeNoFile) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty list" : "no list");
    TempDir dir;
    message request;
    request.URL = "https://example.com/v";
    if (present) request.EdgeSiteCookies.emplace();
    auto prepared = prepareDownload(dir.path(), request);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    EXPECT_EQ(prepared.value().arguments, front(request.URL));
    EXPECT_EQ(prepared.value().cookieFile, "");
    EXPECT_TRUE(folderEntries(dir.path()).empty());
  }
}

TEST(PrepareDownloadTest, RefusalsPassThroughAndLeaveNoFile) {
  struct Case {
    const char* what;
    std::string url;
    std::string referer;
    std::vector<siteCookie> cookies;
    const char* error;
  } cases[] = {
      {"page URL not on the web", "ftp://example.com/v", "", {cookie("example.com")}, notWeb},
      {"page URL without a scheme", "example.com/v", "https://example.com/", {}, notWeb},
      {"page URL on YouTube", "https://m.YouTube.com/watch?v=1", "", {}, youTube},
      {"page URL refused before the referer", "https://youtu.be/x", "ftp://x/", {}, youTube},
      {"referer not on the web", "https://example.com/v", "ftp://example.com/", {}, notWeb},
      {"referer with user information",
       "https://example.com/v",
       "https://@example.com/",
       {cookie("example.com")},
       notWeb},
      {"referer on YouTube", "https://example.com/v", "https://www.youtube.com/", {}, youTube},
      {"referer a Telegram stream",
       "https://example.com/v",
       "https://web.telegram.org/k/stream/abc",
       {cookie("example.com")},
       telegram},
      {"a cookie of another site",
       "https://www.example.com/v",
       "",
       {cookie("example.com"), cookie("example.org")},
       mismatch},
      {"a host-only cookie of the parent domain",
       "https://www.example.com/v",
       "",
       {cookie("example.com", true)},
       mismatch},
      {"a page host ending with a dot",
       "https://www.example.com./v",
       "",
       {cookie("www.example.com")},
       mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    message request;
    request.URL = c.url;
    request.Referer = c.referer;
    request.UserAgent = "Mozilla/5.0";
    request.EdgeSiteCookies = c.cookies;
    auto prepared = prepareDownload(dir.path(), request);
    EXPECT_EQ(prepared.error().message(), c.error);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
  }
}

TEST(PrepareDownloadTest, ACookieFileThatCannotBeCreatedFailsWithTheSystemsText) {
  TempDir dir;
  message request;
  request.URL = "https://example.com/v";
  request.EdgeSiteCookies = std::vector<siteCookie>{cookie("example.com")};
  auto prepared = prepareDownload(dir / "missing", request);
  EXPECT_TRUE(prepared.error().message().starts_with("open " + dir / "missing/cookies-"))
      << prepared.error().message();
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

}  // namespace
}  // namespace tavolin
