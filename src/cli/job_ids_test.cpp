#include "cli/job_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

const std::string a1 = "24e201ce00000000000000000000000a";
const std::string a2 = "24e201cf00000000000000000000000b";
const std::string b1 = "24f0000000000000000000000000000c";
const std::string c1 = "9900000000000000000000000000000d";
const std::string c2 = "9910000000000000000000000000000e";
const std::string c3 = "9920000000000000000000000000000f";
const std::string c4 = "99300000000000000000000000000001";
const std::string c5 = "99400000000000000000000000000002";
const std::string loose = "77000000000000000000000000000003";  // files of a job, but no status

class JobIDs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& id : {a1, a2, b1, c5, c4, c3, c2, c1})
      testing::writeText(app_ / (id + ".status"), "{}");
    testing::writeText(app_ / (loose + ".cancel"), "");
    testing::writeText(app_ / (loose + ".status.new"), "{}");
    testing::writeText(app_ / (loose + ".lock"), "");
    testing::writeText(app_ / "77.status", "{}");
  }

  Result<std::vector<std::string>> resolve(const std::vector<std::string>& words) {
    return resolveJobIDs(words, app_.path());
  }

  testing::TempDir app_;
};

TEST_F(JobIDs, AStartThatOneJobAloneHasStandsForIt) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> ids;
  } cases[] = {
      {{"24e201ce"}, {a1}},  // the 8 digits of a progress bar
      {{"24f"}, {b1}},
      {{"993"}, {c4}},
      {{a2.substr(0, 31)}, {a2}},
      // A whole ID is taken as it is, a job or not.
      {{loose}, {loose}},
      {{"ffffffffffffffffffffffffffffffff"}, {"ffffffffffffffffffffffffffffffff"}},
      // Each job once, in the order first named.
      {{"24f", a1, b1, "24e201ce"}, {b1, a1}},
  };
  for (const auto& c : cases) {
    auto ids = resolve(c.words);
    ASSERT_TRUE(ids.ok()) << c.words.front() << ": " << ids.error().message();
    EXPECT_EQ(ids.value(), c.ids) << c.words.front();
  }
}

TEST_F(JobIDs, WordsThatNameNoOneJobAreRefusedByName) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"24e201c"},
       "\"24e201c\" is the start of 2 job IDs (" + a1 + ", " + a2 + "): give more of it"},
      // The first few in order, then how many more.
      {{"9"},
       "\"9\" is the start of 5 job IDs (" + c1 + ", " + c2 + ", " + c3 + ", " + c4 +
           " and 1 more): give more of it"},
      {{"24e201cd"}, "no job ID begins with \"24e201cd\""},
      // Job files other than a status file, and a status file of no job ID, name no job.
      {{"77"}, "no job ID begins with \"77\""},
      {{a1, "0"}, "no job ID begins with \"0\""},
      {{"24E201CE"},
       "\"24E201CE\" is not a job ID (32 lower-case hexadecimal digits, or the start of one)"},
      {{a1 + "0"}, "is not a job ID"},
      {{""}, "\"\" is not a job ID"},
      {{"24e2-1"}, "\"24e2-1\" is not a job ID"},
  };
  for (const auto& c : cases) {
    auto ids = resolve(c.words);
    ASSERT_FALSE(ids.ok()) << c.words.back();
    EXPECT_NE(ids.error().message().find(c.message), std::string::npos)
        << c.words.back() << ": " << ids.error().message();
  }

  // Without an application folder there is no job to begin with anything.
  auto none = resolveJobIDs(std::vector<std::string>{"24"}, app_ / "gone");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no job ID begins with \"24\"");
}

}  // namespace
}  // namespace tavolin::cli
