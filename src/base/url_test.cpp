#include "base/url.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace tavolin {
namespace {

using namespace std::string_view_literals;

struct ParseCase {
  std::string_view input;
  std::string_view scheme;
  bool hasAuthority;
  bool hasUserInfo;
  std::string_view host;
  std::string_view port;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

TEST(UrlTest, Parses) {
  const ParseCase cases[] = {
      // Scheme forms: letter case kept, digits and "+-." after the first letter.
      {"https://example.com/v.mp4", "https", true, false, "example.com", "", "/v.mp4", "", ""},
      {"HTTPS://example.com/", "HTTPS", true, false, "example.com", "", "/", "", ""},
      {"hTtP://example.com", "hTtP", true, false, "example.com", "", "", "", ""},
      {"a+b-c.9://h/", "a+b-c.9", true, false, "h", "", "/", "", ""},
      {"x:", "x", false, false, "", "", "", "", ""},
      // No authority: the path stands on its own.
      {"mailto:someone@example.com", "mailto", false, false, "", "", "someone@example.com", "", ""},
      {"file:/etc/hosts", "file", false, false, "", "", "/etc/hosts", "", ""},
      {"https:/example.com/v", "https", false, false, "", "", "/example.com/v", "", ""},
      {"example.com:8080/v", "example.com", false, false, "", "", "8080/v", "", ""},
      // User information, with or without anything before the "@".
      {"https://user:pw@host/", "https", true, true, "host", "", "/", "", ""},
      {"https://user@host:8080", "https", true, true, "host", "8080", "", "", ""},
      {"https://@host/", "https", true, true, "host", "", "/", "", ""},
      {"https://%41:@host/", "https", true, true, "host", "", "/", "", ""},
      {"https://@/", "https", true, true, "", "", "/", "", ""},
      // Ports: digits, possibly none.
      {"https://host:443/x", "https", true, false, "host", "443", "/x", "", ""},
      {"https://host:/x", "https", true, false, "host", "", "/x", "", ""},
      {"https://host:0000080", "https", true, false, "host", "0000080", "", "", ""},
      // Host forms: names as written, IPv4, IPv6 and IPvFuture literals without brackets.
      {"https://WWW.Example.COM./", "https", true, false, "WWW.Example.COM.", "", "/", "", ""},
      {"https://a_b~c-d!$&'()*+,;=/", "https", true, false, "a_b~c-d!$&'()*+,;=", "", "/", "", ""},
      {"https://192.168.0.1:80/", "https", true, false, "192.168.0.1", "80", "/", "", ""},
      {"https://999.1.1.1/", "https", true, false, "999.1.1.1", "", "/", "", ""},  // a name
      {"https://[::1]:8443/v.mp4", "https", true, false, "::1", "8443", "/v.mp4", "", ""},
      {"https://[::]/", "https", true, false, "::", "", "/", "", ""},
      {"https://[2001:DB8::A]", "https", true, false, "2001:DB8::A", "", "", "", ""},
      {"https://[1:2:3:4:5:6:7:8]/", "https", true, false, "1:2:3:4:5:6:7:8", "", "/", "", ""},
      {"https://[1:2:3:4:5:6:7::]/", "https", true, false, "1:2:3:4:5:6:7::", "", "/", "", ""},
      {"https://[::2:3:4:5:6:7:8]/", "https", true, false, "::2:3:4:5:6:7:8", "", "/", "", ""},
      {"https://[::ffff:192.0.2.1]:1/", "https", true, false, "::ffff:192.0.2.1", "1", "/", "", ""},
      {"https://[1:2:3:4:5:6:1.2.3.4]/", "https", true, false, "1:2:3:4:5:6:1.2.3.4", "", "/", "",
       ""},
      {"https://[v1F.a:b!]/", "https", true, false, "v1F.a:b!", "", "/", "", ""},
      // Empty authority, or one holding only a port: parsed, with an empty host.
      {"https:///path", "https", true, false, "", "", "/path", "", ""},
      {"https://?x=1", "https", true, false, "", "", "", "x=1", ""},
      {"https://#f", "https", true, false, "", "", "", "", "f"},
      {"https://", "https", true, false, "", "", "", "", ""},
      {"https://:443/x", "https", true, false, "", "443", "/x", "", ""},
      // The path is decoded, whatever the bytes; escapes of either case.
      {"https://h/a%20b%2Fc%2f", "https", true, false, "h", "", "/a b/c/", "", ""},
      {"https://h/%00%ff", "https", true, false, "h", "", "/\0\xff"sv, "", ""},
      {"https://h/%2525", "https", true, false, "h", "", "/%25", "", ""},
      // Raw non-ASCII in the path, query and fragment stays as it is.
      {"https://h/\xe5\x8b\x95\xe7\x94\xbb.mp4?q=\xc3\xa9#\xff", "https", true, false, "h", "",
       "/\xe5\x8b\x95\xe7\x94\xbb.mp4", "q=\xc3\xa9", "\xff"},
      {"https://h//a/./../:@!$&'()*+,;=-._~", "https", true, false, "h", "",
       "//a/./../:@!$&'()*+,;=-._~", "", ""},
      // Query and fragment kept as written, escapes included.
      {"https://h/p?a=%41&b=/?:@#f%42/?:@", "https", true, false, "h", "", "/p", "a=%41&b=/?:@",
       "f%42/?:@"},
      {"https://h?#", "https", true, false, "h", "", "", "", ""},
      {"https://h/#a?b", "https", true, false, "h", "", "/", "", "a?b"},
      {"https://h/?a#", "https", true, false, "h", "", "/", "a", ""},
      // Shapes browsers write: raw "[ ] { } | ^ `" and "\\" where their serializers leave them,
      // a "%" that starts no escape (kept as it is, also in the decoded path), more "#" and "?"
      // in the fragment.
      {"https://h/a[0]/b]?c", "https", true, false, "h", "", "/a[0]/b]", "c", ""},
      {"https://h/{x}|^`", "https", true, false, "h", "", "/{x}|^`", "", ""},
      {"https://h/?filter[a]=1&o={k}|^`\\", "https", true, false, "h", "", "/",
       "filter[a]=1&o={k}|^`\\", ""},
      {"https://h/#[]{}|^`\\'", "https", true, false, "h", "", "/", "", "[]{}|^`\\'"},
      {"https://h/p#a#b##", "https", true, false, "h", "", "/p", "", "a#b##"},
      {"https://h/p##", "https", true, false, "h", "", "/p", "", "#"},
      {"https://h/p#?a#?b", "https", true, false, "h", "", "/p", "", "?a#?b"},
      {"https://h/foo%2zbar", "https", true, false, "h", "", "/foo%2zbar", "", ""},
      {"https://h/%", "https", true, false, "h", "", "/%", "", ""},
      {"https://h/%2", "https", true, false, "h", "", "/%2", "", ""},
      {"https://h/%%41%zz%2g%4", "https", true, false, "h", "", "/%A%zz%2g%4", "", ""},
      {"https://h/p?%&a=%2&b=%zz#%2g%", "https", true, false, "h", "", "/p", "%&a=%2&b=%zz",
       "%2g%"},
      {"https:%", "https", false, false, "", "", "%", "", ""},
      {"https://web.telegram.org/k/stream/%7B%22a%22%7D%zz", "https", true, false,
       "web.telegram.org", "", "/k/stream/{\"a\"}%zz", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "input: \"" << c.input << "\"");
    Result<ParsedURL> parsed = parseURL(c.input);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const ParsedURL& url = parsed.value();
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.hasAuthority, c.hasAuthority);
    EXPECT_EQ(url.hasUserInfo, c.hasUserInfo);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
  }
}

TEST(UrlTest, Refuses) {
  const std::string_view cases[] = {
      // No scheme: relative references and texts that only look like URLs.
      "",
      "example.com/video.mp4",
      "//example.com/v.mp4",
      "/v.mp4",
      "v.mp4",
      "?x=1",
      "#f",
      ":",
      "://h/",
      "1http://h/",
      "+http://h/",
      "ht tp://h/",
      "http\t://h/",
      " https://h/",
      "\xc3\xa9://h/",
      // Malformed percent escapes where browsers never write them: user information and host.
      "https://u%@h/",
      "https://u%4@h/",
      "https://h%zz/",
      // Escapes in a host name.
      "https://%79outube.com/",
      "https://h%2E/",
      // Control characters, space, and bytes the grammar has no place for.
      "https://h/a\x01",
      "https://h/a\x1f",
      "https://h/a\x7f",
      "https://h/a\n",
      "https://h/a\r\n",
      "https://h/a\0b"sv,
      "https://h\0/"sv,
      "https://h/\tp",
      "https://h/a b",
      "https://h/ ",
      "https://h\xc3\xa9/",  // raw non-ASCII in the host or the user information
      "https://\xc3\xa9@h/",
      // Browsers escape space, quote and angle brackets in every part, and read "\\" before
      // the query as "/".
      "https://h/a\\b",
      "https://h/a\\b?c",
      "https:\\\\h/",
      "https://h\\@evil/",
      "https://h/<>",
      "https://h/\"",
      "https://h/?<",
      "https://h/?a\"",
      "https://h/#>",
      "https://h/#a b",
      "https://h/?a b",
      "https://h/#a\x7f",
      "https://h/?a\t",
      // C1 control characters (U+0080 to U+009F in UTF-8) raw in the path, query or fragment.
      "https://h/a\xc2\x80",
      "https://h/?\xc2\x9f",
      "https://h/#\xc2\x85",
      // Authority: a second "@", characters outside the grammar, bad ports.
      "https://a@b@h/",
      "https://u[@h/",
      "https://h:x/",
      "https://h:80a/",
      "https://h:-1/",
      "https://h:+80/",
      "https://h:80:80/",
      "https://h: 80/",
      "https://::1/",
      "https://h]/",
      "https://h[/",
      "https://h%/",
      // IP literals.
      "https://[::1/",
      "https://[::1",
      "https://[]/",
      "https://[::1]x/",
      "https://[::1]]/",
      "https://[[::1]]/",
      "https://[::1]:8x/",
      "https://x[::1]/",
      "https://[1.2.3.4]/",
      "https://[example.com]/",
      "https://[1:2:3:4:5:6:7]/",
      "https://[1:2:3:4:5:6:7:8:9]/",
      "https://[1:2:3:4:5:6:7:8::]/",
      "https://[::1:2:3:4:5:6:7:8]/",
      "https://[1::2::3]/",
      "https://[:::]/",
      "https://[:1::]/",
      "https://[1:]/",
      "https://[:1]/",
      "https://[12345::]/",
      "https://[g::]/",
      "https://[::1.2.3]/",
      "https://[::1.2.3.4.5]/",
      "https://[::256.0.0.1]/",
      "https://[::01.2.3.4]/",
      "https://[::1.2.3.4:5]/",
      "https://[1:2:3:4:5:6:7:1.2.3.4]/",
      "https://[::1%25eth0]/",
      "https://[::1%eth0]/",
      "https://[v]/",
      "https://[v1]/",
      "https://[v1.]/",
      "https://[v.a]/",
      "https://[vg.a]/",
      "https://[v1.a/b]/",
  };
  for (std::string_view input : cases) {
    EXPECT_FALSE(parseURL(input).ok()) << "input: \"" << input << "\"";
  }
}

// A text cut inside an escape: refused in the user information, where an escape must be whole;
// elsewhere the cut escape stays as written, in the decoded path too.
TEST(UrlTest, CutEscapes) {
  constexpr std::string_view full = "https://u%41@h/p%41?q%41#f%41";
  const std::size_t host = full.find("@h");
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    const std::string_view input = full.substr(0, cut);
    const bool insideEscape =
        (cut >= 1 && full[cut - 1] == '%') || (cut >= 2 && full[cut - 2] == '%');
    if (!insideEscape) continue;
    SCOPED_TRACE(testing::Message() << "input: \"" << input << "\"");
    Result<ParsedURL> parsed = parseURL(input);
    if (cut < host) {
      EXPECT_FALSE(parsed.ok());
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const ParsedURL& url = parsed.value();
    const std::string_view tail = input.substr(input.rfind('%'));
    const std::string& part = !url.fragment.empty() ? url.fragment
                              : !url.query.empty()  ? url.query
                                                    : url.path;
    EXPECT_TRUE(part.ends_with(tail)) << part;
  }
}

// Inputs shaped to make a careless parser slow or deep still parse in one pass.
TEST(UrlTest, LongInputs) {
  constexpr std::size_t n = 1 << 20;
  std::string path = "https://h/";
  for (std::size_t i = 0; i < n / 3; ++i) path += "%41";
  Result<ParsedURL> parsed = parseURL(path);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().path.size(), 1 + n / 3);
  parsed = parseURL("https://h/" + std::string(n, '%') + "?" + std::string(n, '%'));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().path.size(), 1 + n);
  EXPECT_EQ(parsed.value().query.size(), n);

  const std::string refused[] = {
      "https://[" + std::string(n, ':') + "]/",
      "https://[" + std::string(n, '1') + "]/",
      "https://" + std::string(n, '@') + "/",
      "https://h:" + std::string(n, '1') + "x",
      std::string(n, 'a'),
      "https://h/" + std::string(n, '%') + " ",
  };
  for (const std::string& input : refused) EXPECT_FALSE(parseURL(input).ok());
}

// parseURL is total: random texts drawn mostly from the characters that steer it never crash
// it, and what it accepts keeps the shape of the grammar.
TEST(UrlTest, AnyBytes) {
  constexpr std::string_view alphabet = ":/?#[]@%.1aAfv-+!~{|^`\\\" \x00\x7f\xc2\x80\xff"sv;
  std::mt19937 random(20240517);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int round = 0; round < 100000; ++round) {
    std::string text = round % 2 == 0 ? "https://" : "";
    for (std::size_t i = length(random); i > 0; --i) {
      text.push_back(round % 7 == 0 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)]);
    }
    Result<ParsedURL> parsed = parseURL(text);
    if (!parsed.ok()) continue;
    const ParsedURL& url = parsed.value();
    ASSERT_FALSE(url.scheme.empty()) << text;
    if (!url.hasAuthority) {
      ASSERT_TRUE(url.host.empty() && url.port.empty() && !url.hasUserInfo) << text;
    }
    ASSERT_EQ(url.host.find_first_of("/?#@[]%"), std::string::npos) << text;
    ASSERT_EQ(url.port.find_first_not_of("0123456789"), std::string::npos) << text;
    // Nothing that browsers escape in every part, and no backslash before the query.
    for (const std::string& part : {url.query, url.fragment}) {
      for (char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte > ' ' && byte != 0x7f && c != '"' && c != '<' && c != '>') << text;
      }
    }
    ASSERT_EQ(url.query.find('#'), std::string::npos) << text;
    ASSERT_EQ(text.substr(0, text.find_first_of("?#")).find('\\'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavolin
