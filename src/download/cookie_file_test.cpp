#include "download/cookie_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::FileSizeLimit;
using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::ScopedUmask;
using testing::TempDir;

constexpr std::string_view header = "# Netscape HTTP Cookie File\n";
constexpr std::string_view mismatch = "The browser cookies do not match this video source.";

siteCookie cookie(std::string domain, bool hostOnly = false) {
  return siteCookie{
      .Domain = std::move(domain), .Path = "/", .Name = "sid", .Value = "v1", .HostOnly = hostOnly};
}

// Writes one list, expecting success, and returns the file's content.
std::string writtenText(const std::string& videoHost, const std::vector<siteCookie>& cookies) {
  TempDir dir;
  auto path = cookieFile(dir.path(), videoHost, cookies);
  EXPECT_TRUE(path.ok()) << path.error().message();
  if (!path.ok()) return "";
  EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
  return readText(path.value());
}

TEST(CookieFileTest, WritesEachCookieForTheVideoHostOrTheXDomain) {
  struct Case {
    const char* what;
    std::string videoHost;
    siteCookie cookie;
    std::string line;
  } cases[] = {
      {"parent domain, dotted and in capitals", "www.example.com", cookie(".EXAMPLE.Com"),
       "www.example.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
      {"parent domain without a dot", "a.b.example.com", cookie("example.com"),
       "a.b.example.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
      {"the video host, host-only", "www.example.com", cookie("www.example.com", true),
       "www.example.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
      {"the video host, dotted", "www.example.com", cookie(".WWW.example.com"),
       "www.example.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
      {"x.com itself", "x.com", cookie(".x.com"), ".x.com\tTRUE\t/\tFALSE\t0\tsid\tv1\n"},
      {"x.com from a sub-domain", "api.x.com", cookie("X.com"),
       ".x.com\tTRUE\t/\tFALSE\t0\tsid\tv1\n"},
      {"twitter.com from a sub-domain", "mobile.twitter.com", cookie(".twitter.com"),
       ".twitter.com\tTRUE\t/\tFALSE\t0\tsid\tv1\n"},
      {"x.com host-only", "x.com", cookie("x.com", true), "x.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
      {"an address", "127.0.0.1", cookie("127.0.0.1"), "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tv1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writtenText(c.videoHost, {c.cookie}), std::string(header) + c.line);
  }
}

TEST(CookieFileTest, WritesTheFieldsAsGiven) {
  siteCookie full{.Domain = "example.com",
                  .Path = "/a path/ü",
                  .Name = "n a=me",
                  .Value = "\"quoted\"; é 日本",
                  .HostOnly = false,
                  .Secure = true,
                  .ExpirationDate = 1797468459.75};
  EXPECT_EQ(writtenText("example.com", {full}),
            std::string(header) +
                "example.com\tFALSE\t/a path/ü\tTRUE\t1797468459\tn a=me\t\"quoted\"; é 日本\n");
}

TEST(CookieFileTest, ExpiryIsTruncatedTowardZeroAndClamped) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double twoToThe63 = 9223372036854775808.0;
  struct Case {
    double expiration;
    const char* expiry;
  } cases[] = {
      {0, "0"},
      {1.9, "1"},
      {-0.5, "0"},
      {-1.5, "-1"},
      {1797468459, "1797468459"},
      {9223372036854774784.0, "9223372036854774784"},  // the largest double below 2^63
      {twoToThe63, "9223372036854775807"},
      {1e300, "9223372036854775807"},
      {inf, "9223372036854775807"},
      {-twoToThe63, "-9223372036854775808"},
      {-1e300, "-9223372036854775808"},
      {-inf, "-9223372036854775808"},
      {std::nan(""), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiration);
    siteCookie expiring = cookie("example.com");
    expiring.ExpirationDate = c.expiration;
    EXPECT_EQ(writtenText("example.com", {expiring}),
              std::string(header) + "example.com\tFALSE\t/\tFALSE\t" + c.expiry + "\tsid\tv1\n");
  }
}

TEST(CookieFileTest, RefusesCookiesThatDoNotBelongToTheVideoHost) {
  const auto with = [](auto change) {
    siteCookie c = cookie("example.com");
    change(c);
    return c;
  };
  struct Case {
    const char* what;
    std::string videoHost;
    siteCookie cookie;
  } cases[] = {
      {"parent domain, host-only", "www.example.com", cookie(".EXAMPLE.com", true)},
      {"another site", "www.example.com", cookie("example.org")},
      {"same ending without a dot", "notexample.com", cookie("example.com")},
      {"a sub-domain of the video host", "example.com", cookie("www.example.com")},
      {"x.com on another site", "example.com", cookie("x.com")},
      {"two leading dots", "www.example.com", cookie("..example.com")},
      {"empty domain", "www.example.com", cookie("")},
      {"only a dot", "www.example.com", cookie(".")},
      {"underscore", "my_site.example.com", cookie("my_site.example.com")},
      {"trailing dot", "www.example.com", cookie("example.com.")},
      {"non-ASCII domain", "bücher.example", cookie("bücher.example")},
      {"video host with a trailing dot", "www.example.com.", cookie("example.com")},
      {"video host with a trailing dot, same host", "example.com.", cookie("example.com", true)},
      {"empty path", "example.com", with([](siteCookie& c) { c.Path = ""; })},
      {"relative path", "example.com", with([](siteCookie& c) { c.Path = "a/b"; })},
      {"tab in the path", "example.com", with([](siteCookie& c) { c.Path = "/a\tb"; })},
      {"line feed in the name", "example.com", with([](siteCookie& c) { c.Name = "a\nb"; })},
      {"tab in the value", "example.com", with([](siteCookie& c) { c.Value = "a\tb"; })},
      {"line feed in the value", "example.com", with([](siteCookie& c) { c.Value = "a\n"; })},
      {"carriage return in the value", "example.com", with([](siteCookie& c) { c.Value = "\r"; })},
      {"NUL in the value", "example.com",
       with([](siteCookie& c) { c.Value = std::string("a\0b", 3); })},
      {"DEL in the value", "example.com", with([](siteCookie& c) { c.Value = "\x7f"; })},
      {"U+0085 in the value", "example.com", with([](siteCookie& c) { c.Value = "\xc2\x85"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto path = cookieFile(dir.path(), c.videoHost, {c.cookie});
    EXPECT_EQ(path.error().message(), mismatch);
    EXPECT_EQ(path.value(), "");
    EXPECT_TRUE(folderEntries(dir.path()).empty());
  }
}

TEST(CookieFileTest, OneRefusedCookieRefusesTheWholeListBeforeTouchingTheDisk) {
  TempDir dir;
  const std::vector<siteCookie> cookies = {cookie("example.com"), cookie("www.example.com", true),
                                           cookie("other.com"), cookie("example.com")};
  auto path = cookieFile(dir.path(), "www.example.com", cookies);
  EXPECT_EQ(path.error().message(), mismatch);
  EXPECT_TRUE(folderEntries(dir.path()).empty());

  // A folder that does not exist is never reached.
  path = cookieFile(dir / "missing", "www.example.com", cookies);
  EXPECT_EQ(path.error().message(), mismatch);
}

TEST(CookieFileTest, AnEmptyListMakesNoFile) {
  TempDir dir;
  auto path = cookieFile(dir.path(), "example.com", {});
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path.value(), "");
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(CookieFileTest, WritesANewFileInTheApplicationFolderWithMode0600) {
  const std::vector<siteCookie> cookies = {
      cookie(".example.com"),
      siteCookie{.Domain = "www.example.com",
                 .Path = "/watch",
                 .Name = "pref",
                 .Value = "",
                 .HostOnly = true,
                 .Secure = true,
                 .ExpirationDate = 1700000000.5},
  };
  const std::string expected =
      "# Netscape HTTP Cookie File\n"
      "www.example.com\tFALSE\t/\tFALSE\t0\tsid\tv1\n"
      "www.example.com\tFALSE\t/watch\tTRUE\t1700000000\tpref\t\n";
  for (mode_t mask : {mode_t{0}, mode_t{0777}}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    TempDir dir;
    Result<std::string> first = Error("not written");
    Result<std::string> second = Error("not written");
    {
      ScopedUmask scoped(mask);
      first = cookieFile(dir.path(), "www.example.com", cookies);
      second = cookieFile(dir.path(), "www.example.com", cookies);
    }
    ASSERT_TRUE(first.ok()) << first.error().message();
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_NE(first.value(), second.value());
    for (const std::string& path : {first.value(), second.value()}) {
      const std::string prefix = dir / "cookies-";
      EXPECT_TRUE(path.starts_with(prefix)) << path;
      EXPECT_GT(path.size(), prefix.size()) << path;
      EXPECT_EQ(path.find('/', prefix.size()), std::string::npos) << path;
      EXPECT_EQ(readText(path), expected);
      EXPECT_EQ(permissionBits(path), 0600u);
    }
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);
  }
}

TEST(CookieFileTest, AFolderThatCannotBeWrittenInFailsWithTheSystemsText) {
  TempDir dir;
  auto path = cookieFile(dir / "missing", "example.com", {cookie("example.com")});
  EXPECT_TRUE(path.error().message().starts_with("open " + dir / "missing/cookies-"))
      << path.error().message();
  EXPECT_TRUE(path.error().message().ends_with(": No such file or directory"))
      << path.error().message();
  EXPECT_EQ(path.value(), "");
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(CookieFileTest, AFailedWriteRemovesTheFile) {
  TempDir dir;
  siteCookie large = cookie("example.com");
  large.Value = std::string(8192, 'x');
  Result<std::string> path = Error("not written");
  {
    FileSizeLimit limit(4096);
    path = cookieFile(dir.path(), "example.com", {large});
  }
  const std::string& message = path.error().message();
  EXPECT_TRUE(message.starts_with("write " + dir / "cookies-")) << message;
  EXPECT_TRUE(message.ends_with(": File too large")) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(path.value(), "");
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

}  // namespace
}  // namespace tavolin
