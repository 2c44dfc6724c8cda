#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tavolin {
namespace {

using namespace std::string_view_literals;

std::string hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

TEST(Utf8Test, DecodeRuneBoundaries) {
  struct Case {
    std::string_view bytes;
    char32_t rune;
    std::size_t length;
  };
  constexpr char32_t bad = replacementCharacter;
  const Case cases[] = {
      {"\0"sv, 0, 1},
      {"a", 'a', 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc2\x85", 0x85, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xe2\x82\xac rest", 0x20AC, 3},  // only the first character is read
      // Invalid lead bytes.
      {"\x80", bad, 1},
      {"\xbf", bad, 1},
      {"\xc0\x80", bad, 1},  // overlong NUL
      {"\xc1\xbf", bad, 1},  // overlong 0x7F
      {"\xf5\x80\x80\x80", bad, 1},
      {"\xff", bad, 1},
      // Overlong, surrogate and out-of-range forms.
      {"\xe0\x9f\xbf", bad, 1},
      {"\xe0\x80\x80", bad, 1},
      {"\xed\xa0\x80", bad, 1},  // U+D800
      {"\xed\xbf\xbf", bad, 1},  // U+DFFF
      {"\xf0\x8f\xbf\xbf", bad, 1},
      {"\xf4\x90\x80\x80", bad, 1},  // U+110000
      // Missing or wrong continuation bytes.
      {"\xc2", bad, 1},
      {"\xc2\x7f", bad, 1},
      {"\xc2\xc0", bad, 1},
      {"\xe2\x82", bad, 1},
      {"\xe2\x82\x7f", bad, 1},
      {"\xe2\x28\xa1", bad, 1},
      {"\xf0\x90\x80", bad, 1},
      {"\xf0\x90\x80\x7f", bad, 1},
      {"\xf0\x90\x28\x80", bad, 1},
  };
  for (const auto& c : cases) {
    const DecodedRune got = decodeRune(c.bytes, 0);
    EXPECT_EQ(got.rune, c.rune) << hex(c.bytes);
    EXPECT_EQ(got.length, c.length) << hex(c.bytes);
  }

  // A sequence cut short by the end of the view is invalid even if the bytes after it are
  // continuation bytes.
  const std::string_view cut = "x\xe2\x82\xac"sv.substr(0, 3);
  EXPECT_EQ(decodeRune(cut, 1).rune, bad);
  EXPECT_EQ(decodeRune(cut, 1).length, 1u);
  EXPECT_EQ(decodeRune("x\xe2\x82\xac", 1).rune, 0x20ACu);
}

TEST(Utf8Test, AppendRune) {
  struct Case {
    char32_t rune;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0, "\0"sv},
      {'A', "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0xE000, "\xee\x80\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string out = "pre";
    appendRune(out, c.rune);
    EXPECT_EQ(out, "pre" + std::string(c.bytes)) << "rune " << static_cast<unsigned long>(c.rune);
  }
}

// Every code point survives encoding and decoding, and every byte sequence of up to three bytes
// decodes either to nothing but U+FFFD for its first byte or to a character whose own encoding
// is exactly the bytes consumed. Together these leave no room for accepting an overlong form, a
// surrogate or a stray continuation byte.
TEST(Utf8Test, DecodeAgreesWithEncodeExhaustively) {
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    if (rune >= 0xD800 && rune <= 0xDFFF) continue;
    std::string bytes;
    appendRune(bytes, rune);
    const DecodedRune got = decodeRune(bytes, 0);
    ASSERT_EQ(got.rune, rune);
    ASSERT_EQ(got.length, bytes.size());
  }

  std::size_t valid = 0;
  const auto check = [&](const std::string& bytes) {
    const DecodedRune got = decodeRune(bytes, 0);
    ASSERT_GE(got.length, 1u);
    ASSERT_LE(got.length, bytes.size());
    std::string again;
    appendRune(again, got.rune);
    if (got.length == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80) {
      ASSERT_EQ(got.rune, replacementCharacter) << hex(bytes);
      return;
    }
    ASSERT_EQ(again, bytes.substr(0, got.length)) << hex(bytes);
    ++valid;
  };
  std::string bytes;
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      for (unsigned b2 = 0; b2 < 256; ++b2) {
        bytes = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2)};
        check(bytes);
      }
    }
  }
  // Four-byte leads against every second byte and the edges of the continuation range.
  for (unsigned b0 = 0xF0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      for (unsigned b2 : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
        for (unsigned b3 : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
          bytes = {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                   static_cast<char>(b3)};
          check(bytes);
        }
      }
    }
  }
  EXPECT_GT(valid, 0u);
}

TEST(Utf8Test, ToValidUtf8) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // a real U+FFFD stays as it is
      {"\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},  // one replacement per byte
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe2\x82z", "\xef\xbf\xbd\xef\xbf\xbdz"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc3\xa9\x80\xc3\xa9", "\xc3\xa9\xef\xbf\xbd\xc3\xa9"},
      {"nul\0ok"sv, "nul\0ok"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toValidUtf8(c.input), c.want) << hex(c.input);
  }
}

TEST(Utf8Test, ValidLengthAgreesWithDecodingEveryCharacter) {
  // Every lead byte with every second byte and the bytes around each boundary after it, alone
  // and with text before and after: the length must stop exactly where decoding first meets a
  // byte that starts no valid character.
  const auto reference = [](std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const DecodedRune r = decodeRune(text, pos);
      if (r.length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) break;
      pos += r.length;
    }
    return pos;
  };
  const unsigned char tails[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
  for (int lead = 0x80; lead <= 0xff; ++lead) {
    for (int second = 0; second <= 0xff; ++second) {
      for (unsigned char third : tails) {
        for (unsigned char fourth : tails) {
          const char bytes[] = {static_cast<char>(lead), static_cast<char>(second),
                                static_cast<char>(third), static_cast<char>(fourth)};
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::string text = "abcdefgh" + std::string(bytes, size) + "z";
            ASSERT_EQ(validUtf8Length(text), reference(text)) << hex(text);
          }
        }
      }
    }
  }
}

TEST(Utf8Test, HasControlCharacter) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"", false},
      {"Movie Title", false},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xac", false},
      {"\0"sv, true},
      {"a\tb", true},
      {"line\n", true},
      {"\r", true},
      {"\x1f", true},
      {" ", false},
      {"~", false},
      {"\x7f", true},
      {"\xc2\x80", true},       // U+0080
      {"\xc2\x85", true},       // U+0085, next line
      {"\xc2\x9f", true},       // U+009F
      {"\xc2\xa0", false},      // U+00A0, no-break space
      {"\xe2\x80\xa8", false},  // U+2028 is a separator, not a control
      // Invalid bytes never count, even when they look like a C1 control on their own.
      {"\x85", false},
      {"\x9f", false},
      {"\xc2", false},
      {"\xc0\x85", false},      // C0 never starts a valid sequence
      {"\xe0\x80\x85", false},  // overlong U+0005
      {"\xc1\x9f", false},
      {"\xff\xc2\x85", true},  // a valid C1 control after an invalid byte
      {"\xe2\x82\xc2\x85", true},
      {"\xc2\xc2\x85", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasControlCharacter(c.text), c.want) << hex(c.text);
  }

  // Every code point, encoded, against the ranges themselves.
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    if (rune >= 0xD800 && rune <= 0xDFFF) continue;
    std::string text = "x";
    appendRune(text, rune);
    const bool control = rune <= 0x1F || (rune >= 0x7F && rune <= 0x9F);
    ASSERT_EQ(hasControlCharacter(text), control) << static_cast<unsigned long>(rune);
  }
}

}  // namespace
}  // namespace tavolin
