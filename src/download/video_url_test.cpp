#include "download/video_url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "download/site_hosts.h"

namespace tavolin {
namespace {

using namespace std::string_literals;

constexpr std::string_view accepted = "";
constexpr std::string_view notWeb = "Only HTTP and HTTPS video URLs are supported.";
constexpr std::string_view youTube = "YouTube downloads are unavailable.";
constexpr std::string_view telegram = "Use the Telegram download button for this video.";

struct PolicyCase {
  std::string input;
  std::string_view want;  // the refusal, or empty when accepted
};

void expectPolicy(const PolicyCase& c) {
  Result<ParsedURL> result = videoURL(c.input);
  if (c.want.empty()) {
    EXPECT_TRUE(result.ok()) << "input: \"" << c.input << "\": " << result.error().message();
  } else {
    EXPECT_FALSE(result.ok()) << "input: \"" << c.input << "\"";
    EXPECT_EQ(result.error().message(), c.want) << "input: \"" << c.input << "\"";
  }
}

TEST(VideoUrlTest, OnlyWebURLs) {
  const PolicyCase cases[] = {
      {"https://example.com/v.mp4", accepted},
      {"http://example.com/v.mp4", accepted},
      {"HTTPS://EXAMPLE.COM/V.MP4", accepted},
      {"hTTp://example.com", accepted},
      {"https://[::1]:8443/v.mp4", accepted},
      {"https://[2001:db8::1]/", accepted},
      {"https://192.0.2.1:8080/v?x=1#t=2", accepted},
      {"https://example.com:/v", accepted},
      {"ftp://example.com/v.mp4", notWeb},
      {"file:///tmp/v.mp4", notWeb},
      {"httpx://example.com/", notWeb},
      {"https+x://example.com/", notWeb},
      {"javascript:alert(1)", notWeb},
      {"data:video/mp4,AAAA", notWeb},
      {"example.com/video.mp4", notWeb},
      {"//example.com/video.mp4", notWeb},
      {"example.com:443/video.mp4", notWeb},  // "example.com" is the scheme here
      {"https:example.com/v", notWeb},
      {"https:/example.com/v", notWeb},
      {"https:///v.mp4", notWeb},
      {"https://", notWeb},
      {"https://?x=1", notWeb},
      {"https://:443/v.mp4", notWeb},
      {"https://@example.com/v.mp4", notWeb},
      {"https://user@example.com/v.mp4", notWeb},
      {"https://user:pw@example.com/v.mp4", notWeb},
      {"https://:@example.com/", notWeb},
      {"https://example.com/a b", notWeb},
      {"https://example.com/\n", notWeb},
      {"", notWeb},
  };
  for (const auto& c : cases) expectPolicy(c);
}

// URLs as browsers serialize them: raw "[ ] { } | ^ `" and "\\" where their serializers leave
// them, a "%" that starts no escape, more "#" in the fragment. Each gets the policy's verdict.
TEST(VideoUrlTest, BrowserSerializedURLs) {
  const std::string bilibili =
      "https://www.bilibili.com/video/BV1xx?spm_id_from=333.1007.tianma.1-1-1.click&vd_source=[x]";
  const PolicyCase cases[] = {
      {"https://example.com/watch?filter[a]=1", accepted},
      {"https://example.com/v?list=[1,2]&o={k}", accepted},
      {"https://example.org/foo%2zbar", accepted},
      {bilibili, accepted},
      {"https://example.com/a[0]/b]|^", accepted},
      {"https://example.com/?q=[]{}|^`\\'", accepted},
      {"https://example.com/#[]{}|^\\'#?x##", accepted},
      {"https://example.com/%?%2&%zz#%4%", accepted},
      {"https://[::1]:8443/v[1]?a={b}#c|d", accepted},
      {"https://www.youtube.com/watch?v=x&list=[1]", youTube},
      {"https://m.youtube.com/results?q={a}|^`#t=[1]", youTube},
      {"https://youtu.be/x%zz", youTube},
      {"https://rr1---sn-x.googlevideo.com/videoplayback?range=[0-99]#%", youTube},
      {"https://www.youtubekids.com/watch?v=x&f={a}", youTube},
      {"https://youtube.googleapis.com/v/x?a=[1]", youTube},
      {"https://web.telegram.org/k/stream/%7B%22a%22%7D?x=[1]", telegram},
      {"https://web.telegram.org/k/stream/{\"a\"%zz", notWeb},  // a raw quote, never written
      {"https://web.telegram.org/k/stream/[x]%zz#a#b", telegram},
      {"https://web.telegram.org/k/stream/%", telegram},
      {"https://web.telegram.org/k%2fstream/%2", telegram},
      {"https://web.telegram.org/k/stream%zz/", accepted},
      {"https://web.telegram.org/k/%7", accepted},
  };
  for (const auto& c : cases) expectPolicy(c);
}

// What browsers never write raw in a web URL stays refused: escapes and non-ASCII in the host,
// space, control characters, quote and angle brackets anywhere, a backslash before the query.
TEST(VideoUrlTest, RefusesWhatBrowsersNeverWrite) {
  const PolicyCase cases[] = {
      {"https://%79outube.com/", notWeb},
      {"https://www.youtube%2Ecom/", notWeb},
      {"https://web.telegram%2Eorg/k/stream/x", notWeb},
      {"https://a%2Ab.example/", notWeb},
      {"https://b\xc3\xbc"
       "cher.example/",
       notWeb},
      {"https://\xff/", notWeb},
      {"https://youtube.com\xc2\xa0/", notWeb},
      {"https://example.com/a b", notWeb},
      {"https://example.com/?a b", notWeb},
      {"https://example.com/#a b", notWeb},
      {"https://example.com /", notWeb},
      {"https://example.com/\t", notWeb},
      {"https://example.com/?\r", notWeb},
      {"https://example.com/#\x01", notWeb},
      {"https://example.com/#\x7f", notWeb},
      {"https://example.com/\xc2\x85", notWeb},
      {"https://example.com/?\0"s, notWeb},
      {"https://example.com/\"", notWeb},
      {"https://example.com/?<script>", notWeb},
      {"https://example.com/#>", notWeb},
      {"https://example.com/a\\b", notWeb},
      {"https://example.com\\@youtube.com/", notWeb},
      {"https://youtube.com\\@example.com/", notWeb},
  };
  for (const auto& c : cases) expectPolicy(c);
}

TEST(VideoUrlTest, RefusedDomains) {
  for (std::string_view domain : refusedVideoDomains) {
    const std::string d(domain);
    std::string upper = d;
    for (char& ch : upper) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    const PolicyCase cases[] = {
        {"https://" + d + "/watch?v=x", youTube},
        {"http://" + d, youTube},
        {"https://" + upper + "/", youTube},
        {"https://" + d + ":443/", youTube},
        {"https://" + d + "./", youTube},
        {"https://" + upper + ".:8080/x", youTube},
        {"https://www." + d + "/", youTube},
        {"https://a.b.c." + d + "/", youTube},
        {"https://M." + upper + "./", youTube},
        {"https://not" + d + "/", accepted},
        {"https://" + d + "../", accepted},
        {"https://" + d + ".evil.example/", accepted},
        {"https://evil.example/" + d, accepted},
        {"https://evil.example/?u=https://" + d + "/", accepted},
        // The scheme and user information are checked first.
        {"ftp://" + d + "/", notWeb},
        {"https://@" + d + "/", notWeb},
    };
    for (const auto& c : cases) expectPolicy(c);
  }
}

TEST(VideoUrlTest, TelegramStreams) {
  const std::string host(telegramWebHost);
  const PolicyCase cases[] = {
      {"https://" + host + "/k/stream/%7B%22a%22%7D", telegram},
      {"https://" + host + "/k/stream/", telegram},
      {"https://WEB.Telegram.ORG./k/stream/x", telegram},
      {"http://" + host + ":443/k/stream/x?y#z", telegram},
      {"https://" + host + "/k/%73tream/x", telegram},  // the path is compared decoded
      {"https://" + host + "/k%2Fstream%2Fx", telegram},
      {"https://" + host + "/K/stream/x", accepted},
      {"https://" + host + "/k/Stream/x", accepted},
      {"https://" + host + "/k/stream", accepted},
      {"https://" + host + "/k/streams/x", accepted},
      {"https://" + host + "//k/stream/x", accepted},
      {"https://" + host + "/a/k/stream/x", accepted},
      {"https://" + host + "/k/", accepted},
      {"https://" + host + "/", accepted},
      {"https://" + host, accepted},
      {"https://" + host + "?/k/stream/", accepted},
      {"https://" + host + "#/k/stream/", accepted},
      {"https://sub." + host + "/k/stream/x", accepted},
      {"https://x" + host + "/k/stream/x", accepted},
      {"https://" + host + "../k/stream/x", accepted},
      {"https://example.com/k/stream/x", accepted},
  };
  for (const auto& c : cases) expectPolicy(c);
}

TEST(VideoUrlTest, AcceptedURLComesBack) {
  Result<ParsedURL> result = videoURL("HTTPS://Example.COM.:8443/a%20b?q=1#f");
  ASSERT_TRUE(result.ok());
  const ParsedURL& url = result.value();
  EXPECT_EQ(url.scheme, "HTTPS");
  EXPECT_EQ(url.host, "Example.COM.");
  EXPECT_EQ(url.port, "8443");
  EXPECT_EQ(url.path, "/a b");
  EXPECT_EQ(url.query, "q=1");
  EXPECT_EQ(url.fragment, "f");
  EXPECT_EQ(normalizedHost(url), "example.com");
}

TEST(VideoUrlTest, NormalizedHost) {
  struct Case {
    std::string_view host;
    std::string_view want;
  };
  const Case cases[] = {
      {"Example.COM", "example.com"},
      {"example.com.", "example.com"},
      {"example.com..", "example.com."},
      {".", ""},
      {"", ""},
      {"2001:DB8::A", "2001:db8::a"},
  };
  for (const auto& c : cases) {
    ParsedURL url;
    url.host = c.host;
    EXPECT_EQ(normalizedHost(url), c.want) << "host: \"" << c.host << "\"";
  }
}

}  // namespace
}  // namespace tavolin
