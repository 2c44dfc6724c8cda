#include "base/fields.h"

#include <string>

#include <gtest/gtest.h>

namespace tavolin {
namespace {

TEST(FieldsTest, FirstFieldAndWhetherAnotherFollows) {
  struct Case {
    std::string text;
    std::string field;
    bool more;
  } cases[] = {
      {"", "", false},
      {" \t\r\n\v\f", "", false},
      {"https://a/v.mp4\n", "https://a/v.mp4", false},
      {"  https://a/v.mp4  ", "https://a/v.mp4", false},
      {"https://a/1\nhttps://a/2\n", "https://a/1", true},
      {"a\r\nb", "a", true},
      {"a\xc2\xa0"
       "b",
       "a", true},  // no-break space
      {"a\xe2\x80\x83"
       "b",
       "a", true},  // em space
      {"\xe3\x80\x80"
       "a",
       "a", false},  // ideographic space in front
      {"a\xe2\x80\xa8"
       "b",
       "a", true},  // line separator
      {"a\xc2\x85"
       "b",
       "a", true},  // next line
      {"a\xe2\x80\x8b"
       "b",
       "a\xe2\x80\x8b"
       "b",
       false},  // zero-width space is no white space
      {"a\xff"
       "b c",
       "a\xff"
       "b",
       true},                     // an invalid byte is part of the field
      {"a\xc2", "a\xc2", false},  // cut short at the end
  };
  for (const auto& c : cases) {
    const FirstField f = firstField(c.text);
    EXPECT_EQ(f.field, c.field) << c.text;
    EXPECT_EQ(f.anotherFollows, c.more) << c.text;
  }
}

}  // namespace
}  // namespace tavolin
