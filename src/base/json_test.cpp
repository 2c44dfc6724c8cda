#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavolin {
namespace {

// A record with one field of every kind the codec reads.
struct Sample {
  std::string Name;
  bool Flag = false;
  std::int64_t Count = 0;
  double Ratio = 0;
  std::optional<std::vector<std::string>> Items;
  Json::Bytes Data;
};

template <class S, class F>
void visitJsonFields(S& s, F&& f) {
  f("Name", s.Name);
  f("Flag", s.Flag);
  f("Count", s.Count);
  f("Ratio", s.Ratio);
  f("Items", s.Items);
  f("Data", s.Data);
}

Sample decodeOk(std::string_view text) {
  Sample s;
  Error e = decodeJson(text, s);
  EXPECT_FALSE(e) << text << ": " << e.message();
  return s;
}

bool decodes(std::string_view text) {
  Sample s;
  return !decodeJson(text, s);
}

std::string encoded(const Json& value) {
  auto text = encodeJson(value);
  EXPECT_TRUE(text.ok()) << text.error().message();
  return text.value();
}

TEST(JsonValidate, AcceptsAndRefuses) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"{}", true},
      {" \t\r\n{ } \n", true},
      {"null", true},
      {"[1,-0,0.5,1e3,1E+3,-1.5e-2,\"x\",true,false,null,{}]", true},
      {"{\"a\":{\"b\":[[]]}}", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"{} {}", false},
      {"{}x", false},
      {"{},", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{a:1}", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"1e", false},
      {"+1", false},
      {"\"a\tb\"", false},  // raw control character
      {"\"\\x\"", false},
      {"\"\\u12G4\"", false},
      {"\"abc", false},
      {"tru", false},
      {"nul", false},
      {"[1 2]", false},
      {"\xef\xbb\xbf{}", false},  // a byte order mark is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(!validateJson(c.text), c.valid) << c.text;
}

TEST(JsonValidate, DepthIsBoundedWithoutRecursion) {
  std::string ok(maxJsonDepth, '[');
  ok.append(maxJsonDepth, ']');
  EXPECT_FALSE(validateJson(ok));

  std::string deep(maxJsonDepth + 1, '[');
  deep.append(maxJsonDepth + 1, ']');
  EXPECT_EQ(validateJson(deep).message(), "json: exceeded max depth");

  // A megabyte of open brackets inside a member that no field takes.
  std::string body = "{\"ignored\":" + std::string(1 << 20, '[');
  Sample s;
  EXPECT_TRUE(decodeJson(body, s));
}

// Long strings are scanned several bytes at a time: a byte that ends or breaks the string is
// found at every position of a word, also after bytes at 0x80 and above or near 0x20.
TEST(JsonValidate, StopBytesAnywhereInLongStrings) {
  struct Stop {
    std::string text;
    bool valid;
  } stops[] = {{"\"", false},  {"\x01", false}, {"\x1f", false}, {"\\n", true},
               {"\\q", false}, {"\x20", true},  {"\x7f", true},  {"\xff", true}};
  for (const std::string filler : {"A", "\xe9", "!"}) {
    for (std::size_t at = 0; at < 24; ++at) {
      for (const auto& stop : stops) {
        std::string inner;
        for (std::size_t k = 0; k < at; ++k) inner += filler;
        const std::string text = "\"" + inner + stop.text + std::string(17, 'B') + "\"";
        EXPECT_EQ(validateJson(text).ok(), stop.valid) << at << " " << int(stop.text[0]);
      }
    }
  }
}

TEST(JsonDecode, FillsFieldsByName) {
  Sample s = decodeOk(
      R"({"Name":"n","Flag":true,"Count":-42,"Ratio":1.5,"Items":["a","b"],"Data":"aGk="})");
  EXPECT_EQ(s.Name, "n");
  EXPECT_TRUE(s.Flag);
  EXPECT_EQ(s.Count, -42);
  EXPECT_EQ(s.Ratio, 1.5);
  ASSERT_TRUE(s.Items);
  EXPECT_EQ(*s.Items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.Data.data, "hi");
}

TEST(JsonDecode, NamesMatchUnderSimpleCaseFolding) {
  EXPECT_EQ(decodeOk(R"({"name":"a"})").Name, "a");
  EXPECT_EQ(decodeOk(R"({"NAME":"a"})").Name, "a");
  EXPECT_EQ(decodeOk(R"({"nAmE":"a"})").Name, "a");
  EXPECT_EQ(decodeOk("{\"\\u004eame\":\"a\"}").Name, "a");  // escaped letters count too
  // U+212A KELVIN SIGN folds to k, U+017F LONG S to s.
  EXPECT_TRUE(jsonNameMatches("\xe2\x84\xaa", "k"));
  EXPECT_TRUE(jsonNameMatches("\xc5\xbf", "S"));
  EXPECT_TRUE(jsonNameMatches("item\xc5\xbf", "Items"));
  EXPECT_EQ(decodeOk("{\"Item\xc5\xbf\":[\"x\"]}").Items->at(0), "x");
  // Nothing else is ignored.
  EXPECT_EQ(decodeOk(R"({"Name_":"a","_name":"b","Na me":"c"})").Name, "");
  EXPECT_FALSE(jsonNameMatches("Nam", "Name"));
  EXPECT_FALSE(jsonNameMatches("Names", "Name"));
}

TEST(JsonDecode, LastDuplicateWinsAndNullLeavesFields) {
  EXPECT_EQ(decodeOk(R"({"name":"a","Name":"b"})").Name, "b");
  EXPECT_EQ(decodeOk(R"({"Items":["a"],"items":["b","c"]})").Items->size(), 2u);
  Sample s = decodeOk(R"({"Name":null,"Flag":null,"Count":null,"Ratio":null,"Items":null})");
  EXPECT_EQ(s.Name, "");
  EXPECT_FALSE(s.Items.has_value());
  EXPECT_EQ(decodeOk(R"({"Name":"a","Name":null})").Name, "a");
  EXPECT_FALSE(decodeOk(R"({"Items":["a"],"Items":null})").Items.has_value());
  EXPECT_TRUE(decodeOk(R"({"Items":[]})").Items->empty());
  EXPECT_EQ(decodeOk(R"({"Items":[null,"x"]})").Items->at(0), "");
}

TEST(JsonDecode, WholeTextIsOneObjectOrNull) {
  EXPECT_EQ(decodeOk("null").Name, "");
  EXPECT_EQ(decodeOk(" {\"Name\":\"a\"} ").Name, "a");
  for (std::string_view text : {"[]", "\"x\"", "1", "true", "{} {}", "{}null", "{}\n}"})
    EXPECT_FALSE(decodes(text)) << text;
}

TEST(JsonDecode, UnknownMembersMustStillBeWellFormed) {
  EXPECT_EQ(decodeOk(R"({"other":{"deep":[1,{"x":"}]"}]},"Name":"a"})").Name, "a");
  EXPECT_FALSE(decodes(R"({"other":[1,,2],"Name":"a"})"));
}

TEST(JsonDecode, WrongKindsFail) {
  for (std::string_view text :
       {R"({"Name":1})", R"({"Name":true})", R"({"Name":["a"]})", R"({"Flag":"true"})",
        R"({"Flag":0})", R"({"Count":"1"})", R"({"Count":1.5})", R"({"Count":1e3})",
        R"({"Count":1.0})", R"({"Count":9223372036854775808})", R"({"Ratio":"1"})",
        R"({"Ratio":1e400})", R"({"Items":"a"})", R"({"Items":{}})", R"({"Items":[1]})",
        R"({"Data":"a"})", R"({"Data":"aGk"})", R"({"Data":1})"})
    EXPECT_FALSE(decodes(text)) << text;
}

TEST(JsonDecode, NumberFields) {
  EXPECT_EQ(decodeOk(R"({"Count":9223372036854775807})").Count, INT64_MAX);
  EXPECT_EQ(decodeOk(R"({"Count":-9223372036854775808})").Count, INT64_MIN);
  EXPECT_EQ(decodeOk(R"({"Count":-0})").Count, 0);
  EXPECT_EQ(decodeOk(R"({"Ratio":1})").Ratio, 1.0);
  EXPECT_EQ(decodeOk(R"({"Ratio":1e3})").Ratio, 1000.0);
  EXPECT_EQ(decodeOk(R"({"Ratio":-2.5E-1})").Ratio, -0.25);
  // Correctly rounded, however many digits are written; too small to keep reads as zero.
  EXPECT_EQ(decodeOk(R"({"Ratio":79.73805630231087})").Ratio, 79.73805630231087);
  EXPECT_EQ(
      decodeOk(R"({"Ratio":0.1000000000000000055511151231257827021181583404541015625})").Ratio,
      0.1);
  EXPECT_EQ(decodeOk(R"({"Ratio":4.9e-324})").Ratio, 4.9e-324);
  EXPECT_EQ(decodeOk(R"({"Ratio":1e-400})").Ratio, 0.0);
  EXPECT_EQ(decodeOk(R"({"Ratio":-1e-400})").Ratio, 0.0);
}

TEST(JsonDecode, TextsAreRepairedNotRefused) {
  struct Case {
    std::string_view json;
    std::string_view text;
  } cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u4e2d")", "\xc3\xa9\xe4\xb8\xad"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // surrogate pair
      {R"("\ud83dx")", "\xef\xbf\xbdx"},          // lone high
      {R"("\ude00")", "\xef\xbf\xbd"},            // lone low
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},                                                        // high then non-low
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},  // high, then a pair
      {"\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},                                                         // invalid byte
      {"\"\xc3\"", "\xef\xbf\xbd"},                                  // truncated sequence
      {"\"\xe4\xb8\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // one U+FFFD per byte
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // encoded surrogate
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\"\xe4\xb8\xad\"", "\xe4\xb8\xad"},
  };
  for (const auto& c : cases) {
    std::string text = "{\"Name\":" + std::string(c.json) + "}";
    EXPECT_EQ(decodeOk(text).Name, c.text) << c.json;
  }
}

TEST(JsonEncode, Strings) {
  struct Case {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      // Neighbours of U+2028 and U+2029 stay as they are, also between other characters.
      {"a\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xaa\xc3\xa9\xe2\x80\xa9z",
       "\"a\xe2\x80\xa7\\u2028\xe2\x80\xaa\xc3\xa9\\u2029z\""},
      {"\xe2\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // cut short
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\x7f", "\"\x7f\""},
      {"/", "\"/\""},
      {"\xe6\x9c\xaa\xe7\x9f\xa5", "\"\xe6\x9c\xaa\xe7\x9f\xa5\""},  // Chinese stays UTF-8
      {"\xc2\x85", "\"\xc2\x85\""},                                  // C1 control: not escaped
      {"a\xff", "\"a\xef\xbf\xbd\""},                                // invalid byte repaired
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(Json(c.text)), c.json) << c.json;
}

TEST(JsonEncode, NumbersInShortestForm) {
  struct Case {
    double value;
    std::string_view json;
  } cases[] = {
      {100, "100"},
      {50, "50"},
      {0, "0"},
      {-0.0, "-0"},
      {100.0 / 3, "33.333333333333336"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {1.2345678901234567e19, "12345678901234567000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1.234e-6, "0.000001234"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {123456.789, "123456.789"},
      // Trailing zeros of the shortest digits become the integer's zeros.
      {1e15, "1000000000000000"},
      {123e18, "123000000000000000000"},
      {9223372036854775808.0, "9223372036854776000"},
      {0.1 + 0.2, "0.30000000000000004"},
      // Next to the switch points between plain and exponent notation.
      {std::nextafter(1e21, 0), "999999999999999900000"},
      {std::nextafter(1e-6, 0), "9.999999999999997e-7"},
      {std::nextafter(1e-6, 1), "0.0000010000000000000002"},
      {5e-7, "5e-7"},
      {8.41e21, "8.41e+21"},
      {1e23, "1e+23"},
      {1.5e-10, "1.5e-10"},
      {1e-100, "1e-100"},
      // Subnormals and the smallest normal.
      {-5e-324, "-5e-324"},
      {2.225073858507201e-308, "2.225073858507201e-308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      // Powers of two, where the next smaller value is half as far as the next larger.
      {0x1p53, "9007199254740992"},
      {0x1p-44, "5.684341886080802e-14"},
      {0x1p100, "1.2676506002282294e+30"},
      {std::nextafter(0x1p100, 0), "1.2676506002282293e+30"},
      {0x1p1023, "8.98846567431158e+307"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(Json(c.value)), c.json) << c.json;
  EXPECT_EQ(encoded(Json(std::int64_t{INT64_MIN})), "-9223372036854775808");

  EXPECT_TRUE(encodeJson(Json(std::nan(""))).error());
  EXPECT_TRUE(encodeJson(Json(std::numeric_limits<double>::infinity())).error());
  EXPECT_TRUE(encodeJson(Json(JsonArray{Json(-std::numeric_limits<double>::infinity())})).error());
}

TEST(JsonEncode, CompactStructuresInGivenOrMapOrder) {
  Json value = Json::object({{"z", Json(1)},
                             {"a", Json(JsonArray{Json(true), Json(), Json("x")})},
                             {"m", Json::object({})},
                             {"b", Json(Json::Bytes{"hi?"})}});
  EXPECT_EQ(encoded(value), R"({"z":1,"a":[true,null,"x"],"m":{},"b":"aGk/"})");

  JsonMap map{{"b", Json(2)}, {"a", Json(1)}, {"B", Json(3)}, {"_", Json(4)}};
  EXPECT_EQ(encoded(sortedObject(map)), R"({"B":3,"_":4,"a":1,"b":2})");

  std::optional<std::vector<std::string>> unset, empty = std::vector<std::string>{};
  EXPECT_EQ(encoded(Json::strings(unset)), "null");
  EXPECT_EQ(encoded(Json::strings(empty)), "[]");
}

TEST(JsonRoundTrip, NumbersReadBackExactly) {
  for (double d : {0.1, 1.0 / 3, 2.5e-8, 6.02214076e23, 1e21, 999999999999999.9, 4.9e-324}) {
    std::string text = "{\"Ratio\":" + encoded(Json(d)) + "}";
    EXPECT_EQ(decodeOk(text).Ratio, d) << text;
  }
}

}  // namespace
}  // namespace tavolin
