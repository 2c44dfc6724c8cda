#include "cli/session/request_check.h"

#include <gtest/gtest.h>

namespace tavolin::cli {
namespace {

TEST(RequestCheck, NamesWhatTheHostCannotDecode) {
  struct Case {
    std::string body;
    std::string why;
  } cases[] = {
      {R"([{"Action":"statusBatch"}])", "it is a JSON array, not an object"},
      {R"("statusBatch")", "it is a JSON string, not an object"},
      {"42", "it is a JSON number, not an object"},
      {"true", "it is a JSON boolean, not an object"},
      {R"({"Action":"statusBatch","IDs":5})",
       "json: cannot unmarshal number into field IDs of type list of strings"},
      // Names match in any letter case, as the host matches them.
      {R"({"ids":"x"})", "json: cannot unmarshal string into field IDs of type list of strings"},
      {R"({"Action":1})", "json: cannot unmarshal number into field Action of type string"},
      {R"({"TotalBytes":1.5})", ""},  // an integer field: any reason the decoder gives
      {R"({"EdgeSiteCookies":[{"Secure":"yes"}]})",
       "json: cannot unmarshal string into field Secure of type bool"},
  };
  for (const auto& c : cases) {
    auto why = whyUndecodable(c.body);
    ASSERT_TRUE(why.has_value()) << c.body;
    if (!c.why.empty()) {
      EXPECT_EQ(*why, c.why) << c.body;
    }
  }
}

TEST(RequestCheck, WhatTheHostDecodesPasses) {
  for (const char* body : {"{}", "null", R"({"Action":"nope","Unknown":[1,{"a":2}]})",
                           R"({"Action":"statusBatch","IDs":null,"ids":["a"]})",
                           R"({"TotalBytes":12,"EdgeSiteCookies":[{"ExpirationDate":1.5}]})"})
    EXPECT_EQ(whyUndecodable(body), std::nullopt) << body;
}

}  // namespace
}  // namespace tavolin::cli
