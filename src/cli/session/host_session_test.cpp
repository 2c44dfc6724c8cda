#include "cli/session/host_session.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

using namespace std::chrono_literals;

// A stand-in host: a shell script that takes the request frame ("{}", 6 bytes) and then does
// what the test says. The origin arrives as its first argument.
std::vector<std::string> scriptHost(const std::string& script) {
  return {"/bin/sh", "-c", "head -c 6 > /dev/null; " + script, "host"};
}

struct Outcome {
  bool ok;
  std::string reply;  // or the error
  HostEnd end;
};

Outcome ask(const std::string& script, std::optional<Milliseconds> limit = std::nullopt) {
  std::signal(SIGPIPE, SIG_IGN);
  auto exchange = askHostText(scriptHost(script), "chrome-extension://x/", "{}", limit);
  if (!exchange.ok()) return {false, exchange.error().message(), {}};
  return {true, exchange.value().reply, exchange.value().end};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HostSession, AWholeReplyAndHowTheHostEnded) {
  auto answered = ask(R"(printf '\002\000\000\000{}')");
  ASSERT_TRUE(answered.ok) << answered.reply;
  EXPECT_EQ(answered.reply, "{}");
  EXPECT_EQ(answered.end.exitStatus, 0);
  EXPECT_EQ(describeEnd(answered.end), "exit status 0, nothing on standard error");

  auto more = ask(R"(printf '\002\000\000\000{}abc'; echo warn >&2; exit 4)");
  ASSERT_TRUE(more.ok) << more.reply;
  EXPECT_EQ(more.end.extraOutput, 3u);
  EXPECT_EQ(describeEnd(more.end),
            "exit status 4, 3 bytes left unread on standard output, standard error:\n"
            "    warn");
}

TEST(HostSession, AHostWithoutAWholeReplyIsDescribed) {
  struct Case {
    std::string script;
    std::vector<std::string> parts;
  } cases[] = {
      {"echo 'first\nsecond' >&2; exit 3",
       {"no reply; the host: exit status 3, standard error:\n    first\n    second"}},
      {"kill -9 $$", {"no reply; the host: ended by signal 9 ("}},
      {R"(printf '\010\000\000\000{}')", {"an incomplete reply; the host: exit status 0"}},
      {R"(printf '\377\377\377\377')", {"invalid native message size; the host: exit status 0"}},
      {R"(printf '\001\000\000\000{')", {"invalid native message size"}},
  };
  for (const auto& c : cases) {
    auto outcome = ask(c.script);
    EXPECT_FALSE(outcome.ok) << c.script;
    for (const auto& part : c.parts) EXPECT_TRUE(has(outcome.reply, part)) << outcome.reply;
  }
}

TEST(HostSession, AHostThatTakesTooLongIsStopped) {
  const auto start = std::chrono::steady_clock::now();
  auto outcome = ask("sleep 30", 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reply,
            "no reply within 1 s; the host: killed after the time allowed, nothing on standard "
            "error");
}

TEST(HostSession, OnlyTheEndOfALongStandardErrorIsKept) {
  auto outcome = ask("head -c 40000 /dev/zero | tr '\\0' a >&2; echo END >&2; exit 1");
  ASSERT_FALSE(outcome.ok);
  EXPECT_TRUE(has(outcome.reply, std::string(100, 'a') + "END"));
  EXPECT_LT(outcome.reply.size(), maxKeptError + 200);
}

TEST(HostSession, TheOriginIsTheLastArgumentAndAMissingProgramIsNamed) {
  std::signal(SIGPIPE, SIG_IGN);  // the stand-in ends without reading the request
  testing::TempDir folder;
  auto exchange =
      askHostText({"/bin/sh", "-c", "printf %s \"$1\" > '" + folder.path() + "/origin'", "host"},
                  "chrome-extension://abc/", "{}");
  EXPECT_FALSE(exchange.ok());
  EXPECT_EQ(testing::readText(folder / "origin"), "chrome-extension://abc/");

  auto missing = askHostText({folder / "nothing-here"}, "o", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(has(missing.error().message(), "cannot start the host: "))
      << missing.error().message();
  EXPECT_TRUE(has(missing.error().message(), folder / "nothing-here"));
}

TEST(HostSession, ManyFramesOverOneSession) {
  std::signal(SIGPIPE, SIG_IGN);
  // Answers each 6-byte frame with {} until its input ends.
  auto session = HostSession::start(
      {"/bin/sh", "-c",
       R"sh(while [ "$(head -c 6 | wc -c)" -eq 6 ]; do printf '\002\000\000\000{}'; done)sh"},
      "o");
  ASSERT_TRUE(session.ok());
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(session.value().send(Json::object({})));
    auto reply = session.value().receive(5s);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(reply.value(), "{}");
  }
  EXPECT_EQ(session.value().finish(5s).exitStatus, 0);
}

}  // namespace
}  // namespace tavolin::cli
