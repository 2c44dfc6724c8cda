#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <string_view>

namespace tavolin {
namespace {

using namespace std::string_view_literals;

std::string randomBytes(std::mt19937& rng, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

TEST(Base64Test, KnownVectors) {
  struct Case {
    std::string_view bytes;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\0"sv, "AA=="},
      {"\0\0\0"sv, "AAAA"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xef\xbe", "++++"},
      {"\x14\xfb\x9c\x03\xd9\x7e", "FPucA9l+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64(c.bytes), c.encoded);
    const Result<std::string> decoded = decodeBase64(c.encoded);
    ASSERT_TRUE(decoded.ok()) << c.encoded << ": " << decoded.error().message();
    EXPECT_EQ(decoded.value(), c.bytes) << c.encoded;
  }
}

TEST(Base64Test, DecodeAccepts) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"\n", ""},
      {"\r\n\r\n", ""},
      {"Zm9v\nYmFy", "foobar"},
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"\nZ\rm\n9\rv\n", "foo"},
      {"Zg=\n=", "f"},  // line breaks may even split the padding
      {"Zg==\r\n", "f"},
      {"Zm8=\n", "fo"},
      // Bits left over after the last byte need not be zero.
      {"Zh==", "f"},
      {"Zm9=", "fo"},
      {"QR==", "A"},
      {"QUJ=", "AB"},
  };
  for (const auto& c : cases) {
    const Result<std::string> decoded = decodeBase64(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error().message();
    EXPECT_EQ(decoded.value(), c.bytes) << c.text;
  }
}

TEST(Base64Test, DecodeRejects) {
  struct Case {
    std::string_view text;
    std::size_t offset;
  };
  const Case cases[] = {
      // Length not a multiple of four.
      {"A", 0},
      {"AA", 0},
      {"AAA", 0},
      {"AAAAA", 4},
      {"AAAAAA", 4},
      {"A\n", 1},
      // Characters outside the alphabet.
      {"!AAA", 0},
      {"AA!A", 2},
      {"Zm9v YmFy", 4},
      {"Zm9v\tYmFy", 4},
      {"Zm9-", 3},  // the URL alphabet is not accepted
      {"Zm9_", 3},
      {"Zm9v\xff", 4},
      {"Zm9v\0"sv, 4},
      // Misplaced or malformed padding.
      {"====", 0},
      {"A===", 1},
      {"AA=", 3},
      {"AA=A", 2},
      {"AA=\n", 4},
      {"AA==A", 4},
      {"AA==\nA", 5},
      {"AAA=A", 4},
      {"AAA==", 4},
      {"AAAA=", 4},
      {"AAAA====", 4},
      {"Zg==Zg==", 4},
  };
  for (const auto& c : cases) {
    const Result<std::string> decoded = decodeBase64(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message(),
              "illegal base64 data at input byte " + std::to_string(c.offset))
        << c.text;
  }
}

TEST(Base64Test, RoundTripsEveryLength) {
  std::mt19937 rng(7);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (std::size_t size = 0; size <= all.size(); ++size) {
    const std::string bytes = all.substr(0, size);
    const std::string encoded = encodeBase64(bytes);
    EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4);
    const Result<std::string> decoded = decodeBase64(encoded);
    ASSERT_TRUE(decoded.ok()) << size;
    EXPECT_EQ(decoded.value(), bytes) << size;

    const std::string random = randomBytes(rng, size);
    const Result<std::string> again = decodeBase64(encodeBase64(random));
    ASSERT_TRUE(again.ok()) << size;
    EXPECT_EQ(again.value(), random) << size;
  }
}

// Decoding agrees with a plain description of valid input on many short random texts: after
// dropping "\r" and "\n", whole quanta of the alphabet, the last of which may end in "=" or
// "==". Accepted texts must re-encode to the same characters, save the unused low bits of the
// last character before the padding.
TEST(Base64Test, AgreesWithGrammarOnRandomTexts) {
  const std::regex grammar("([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?");
  const std::string_view symbols = "AQZgw09+/=\n\r!-";
  std::mt19937 rng(4648);
  std::uniform_int_distribution<std::size_t> pick(0, symbols.size() - 1);
  std::uniform_int_distribution<int> length(0, 13);
  int accepted = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    for (int k = length(rng); k > 0; --k) text.push_back(symbols[pick(rng)]);
    std::string stripped;
    for (char c : text) {
      if (c != '\r' && c != '\n') stripped.push_back(c);
    }
    const bool valid = std::regex_match(stripped, grammar);
    const Result<std::string> decoded = decodeBase64(text);
    ASSERT_EQ(decoded.ok(), valid) << text;
    if (!valid) {
      EXPECT_EQ(decoded.error().message().rfind("illegal base64 data at input byte ", 0), 0u);
      continue;
    }
    ++accepted;
    const std::string encoded = encodeBase64(decoded.value());
    ASSERT_EQ(encoded.size(), stripped.size()) << text;
    const std::size_t pad = stripped.size() - stripped.find_last_not_of('=') - 1;
    if (pad == 0) {
      EXPECT_EQ(encoded, stripped) << text;
    } else {
      const std::size_t last = stripped.size() - pad - 1;  // the character with unused bits
      EXPECT_EQ(encoded.substr(0, last), stripped.substr(0, last)) << text;
      EXPECT_EQ(encoded.substr(last + 1), stripped.substr(last + 1)) << text;
    }
  }
  EXPECT_GT(accepted, 1000);
}

// The host decodes chunks of this size; line-wrapped input must work at that size too.
TEST(Base64Test, LargeChunks) {
  std::mt19937 rng(699052);
  const std::string bytes = randomBytes(rng, 699052 / 4 * 3);
  const std::string encoded = encodeBase64(bytes);
  ASSERT_EQ(encoded.size(), 699052u);
  const Result<std::string> decoded = decodeBase64(encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), bytes);

  std::string wrapped;
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    wrapped.append(encoded, i, 76);
    wrapped += "\r\n";
  }
  const Result<std::string> unwrapped = decodeBase64(wrapped);
  ASSERT_TRUE(unwrapped.ok());
  EXPECT_EQ(unwrapped.value(), bytes);

  // A bad character near the end is found at its own offset.
  std::string broken = encoded;
  broken[broken.size() - 5] = '.';
  const Result<std::string> failed = decodeBase64(broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "illegal base64 data at input byte " + std::to_string(broken.size() - 5));
}

// Decoding into the text's own buffer, as the host does with each chunk it receives.
TEST(Base64Test, DecodesInPlace) {
  std::mt19937 rng(42);
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 1000u, 524288u}) {
    const std::string bytes = randomBytes(rng, size);
    for (const bool wrap : {false, true}) {
      std::string buffer = encodeBase64(bytes);
      if (wrap) {
        std::string wrapped;
        for (std::size_t i = 0; i < buffer.size(); i += 76) wrapped += buffer.substr(i, 76) + "\n";
        buffer = wrapped;
      }
      const auto written = decodeBase64Into(buffer, buffer.data());
      ASSERT_TRUE(written.ok()) << size;
      EXPECT_EQ(buffer.substr(0, written.value()), bytes) << size << " wrapped " << wrap;
    }
  }
  std::string bad = "Zm9v!mFy";
  const auto failed = decodeBase64Into(bad, bad.data());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "illegal base64 data at input byte 4");
}

}  // namespace
}  // namespace tavolin
