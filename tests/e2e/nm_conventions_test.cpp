// tavolin-nm's command-line conventions, run as a user and a script run them: help, requests
// read from standard input or a file, a download started without waiting, and what is said when
// the host cannot be started or answers nothing.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::linesOf;
using testing::writeText;

constexpr std::size_t frameLimit = 1048576;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void makeExecutable(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  writeText(path, content);
  ::chmod(path.c_str(), 0755);
}

// path as a hint names a program: as it is where it holds only characters a shell takes as they
// are, else between double quotes (a build folder, say, whose path holds a space).
std::string typedPath(const std::string& path) {
  const bool plain = path.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         "0123456789/._-+:@%,=") == std::string::npos;
  return plain ? path : "\"" + path + "\"";
}

// {"Action":"statusBatch","Title":"xx…"}, size bytes long: a request the host answers whatever
// its size.
std::string statusBatchOfSize(std::size_t size) {
  const std::string head = R"({"Action":"statusBatch","Title":")", tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class NmConventions : public ::testing::Test {
 protected:
  void TearDown() override {
    // Workers must be done with the test's folders before they go.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (const auto& id : started_) {
      while (testing::processRunsWith({"worker", id}) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    }
  }

  // tavolin-nm with input on its standard input, nothing of the machine's own on the path.
  testing::ProcessResult nm(const std::vector<std::string>& args, std::string_view input = {}) {
    testing::ProcessOptions options;
    options.arguments = args;
    options.environment =
        testing::environmentWith({{"HOME", home_.path()},
                                  {"PATH", emptyFolder_.path()},
                                  {"TAVOLIN_TEST_PROGRAM_ROOT", emptyFolder_.path()},
                                  {"TAVOLIN_TEST_TIME_LIMIT_MS", ""},
                                  {"TZ", "UTC0"}});
    auto run = testing::runProcess(testing::nmBinary, options, input);
    EXPECT_TRUE(run.ok()) << run.error().message();
    return run.ok() ? run.value() : testing::ProcessResult{};
  }

  testing::TempDir home_, emptyFolder_, dest_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  std::vector<std::string> started_;
};

TEST_F(NmConventions, HelpIsACommandAndAnOption) {
  auto help = nm({"help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("tavolin-nm: ")) << help.out;
  EXPECT_TRUE(has(help.out, "\nExit status:\n")) << help.out;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}}) {
    auto same = nm(args);
    EXPECT_EQ(same.exitCode, 0) << args.front();
    EXPECT_EQ(same.out, help.out) << args.front();
  }

  // The part about one command, however it is asked for.
  auto send = nm({"help", "send"});
  EXPECT_EQ(send.exitCode, 0);
  EXPECT_TRUE(
      send.out.starts_with("Usage:\n  tavolin-nm [--host \"CMD ARGS\"] send JSON|-|@FILE\n"))
      << send.out;
  // The search path here does not find tavolin-nm: the hint names this program by its path.
  EXPECT_TRUE(send.out.ends_with(
      "\nFor the options and exit statuses, run: " + typedPath(testing::nmBinary) + " help\n"))
      << send.out;
  EXPECT_FALSE(has(send.out, "download URL")) << send.out;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"send", "--help"}, {"send", "-h"}, {"--help", "send"}, {"send", "{}", "-h"}}) {
    auto same = nm(args);
    EXPECT_EQ(same.exitCode, 0) << args.back();
    EXPECT_EQ(same.out, send.out) << args.back();
  }
  for (const char* command : {"watch", "download", "save-telegram", "doctor", "clean", "help"}) {
    auto part = nm({"help", command});
    EXPECT_EQ(part.exitCode, 0) << command;
    const auto lines = linesOf(part.out);
    ASSERT_GE(lines.size(), 3u) << command;
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(  tavolin-nm (\[--host "CMD ARGS"\] )?)" +
                                                      std::string(command) + "( .*)?")))
        << lines[1];
    EXPECT_TRUE(has(help.out, lines[1] + "\n")) << lines[1];  // a part of the whole text
  }

  auto unknown = nm({"help", "fetch"});
  EXPECT_EQ(unknown.exitCode, 64);
  EXPECT_EQ(unknown.out, "");
  EXPECT_TRUE(has(unknown.err, "tavolin-nm: unknown command \"fetch\"")) << unknown.err;
  EXPECT_EQ(nm({"help", "send", "watch"}).exitCode, 64);
}

TEST_F(NmConventions, SendTakesTheRequestFromStandardInputOrAFile) {
  const std::string request = statusBatchOfSize(frameLimit);
  const std::string file = dest_ / "request.json";
  writeText(file, request);
  const std::vector<std::string> host = {"--host", testing::hostBinary};
  auto withHost = [&](std::vector<std::string> args) {
    args.insert(args.begin(), host.begin(), host.end());
    return args;
  };

  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string input;
  } answered[] = {
      {"a file of the largest size", withHost({"send", "@" + file}), ""},
      {"standard input, the largest size", withHost({"send", "-"}), request},
      {"standard input, small", withHost({"send", "-"}), R"({"Action":"statusBatch"})"},
  };
  for (const auto& c : answered) {
    auto run = nm(c.args, c.input);
    EXPECT_EQ(run.exitCode, 0) << c.label << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with("{\n  \"statuses\": {},\n")) << c.label << ": " << run.out;
    EXPECT_EQ(run.err, "") << c.label;
  }

  // Refused before any host starts.
  const std::string marker = home_ / "host-ran";
  const std::string recorder = home_ / "host";
  makeExecutable(recorder, "#!/bin/sh\ntouch '" + marker + "'\n");
  const std::string gone = dest_ / "gone.json";
  const std::string tooLong = dest_ / "too-long.json";
  writeText(tooLong, statusBatchOfSize(frameLimit + 1));
  struct Refusal {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } refused[] = {
      {{"send", "@" + tooLong}, "", "the request must be 2 to 1048576 bytes long"},
      {{"send", "-"},
       statusBatchOfSize(frameLimit + 1),
       "the request must be 2 to 1048576 bytes long"},
      {{"send", "-"},
       std::string(4 * frameLimit, ' '),
       "the request must be 2 to 1048576 bytes long"},
      {{"send", "-"}, "", "the request must be 2 to 1048576 bytes long"},
      {{"send", "-"}, "{\"Action\":", "the request is not well-formed JSON"},
      {{"send", "@" + gone},
       "",
       "cannot read the request: open " + gone + ": No such file or directory"},
      {{"send", "@" + dest_.path()}, "", "cannot read the request: read " + dest_.path() + ": "},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"--host", recorder};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = nm(args, c.input);
    EXPECT_EQ(run.exitCode, 64) << c.args.back() << ": " << run.err;
    EXPECT_TRUE(has(run.err, "tavolin-nm: " + c.message)) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(NmConventions, DownloadWithoutWaitingNamesTheJobAndLeavesItRunning) {
  makeExecutable(app_ + "/bin/ffmpeg", "#!/bin/sh\nexit 0\n");
  makeExecutable(app_ + "/bin/ffprobe", "#!/bin/sh\nexit 0\n");
  makeExecutable(app_ + "/bin/yt-dlp",
                 "#!/bin/sh\nPATH=/usr/bin:/bin\nsleep 1\nprintf 0123456789 > video.mp4\n");
  auto run =
      nm({"--host", testing::hostWithFakesBinary, "download", "https://videos.example.com/watch/42",
          "--no-wait", "--dir", dest_.path(), "--title", "Clip"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;  // the ID alone: nothing watched
  const std::string id = lines.front();
  ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  started_.push_back(id);

  // The job runs on to its end without tavolin-nm.
  auto watched = nm({"--host", testing::hostWithFakesBinary, "watch", id});
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  const auto states = linesOf(watched.out);
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(std::regex_match(states.back(), std::regex(id + " done 100.0 10/10 " + dest_.path() +
                                                         "/Clip_[0-9]{8}-[0-9]{10}\\.mp4")))
      << watched.out;

  EXPECT_TRUE(has(nm({"download", "https://videos.example.com/1", "--no-wait=1"}).err,
                  "option --no-wait takes no value"));
}

TEST_F(NmConventions, AHostThatCannotStartIsExplained) {
  // Nothing installed: every command that starts the installed host says what to do.
  const std::string installed = app_ + "/tavolin-host";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"send", "{}"}, {"download", "https://videos.example.com/1"}}) {
    auto run = nm(args);
    EXPECT_EQ(run.exitCode, 2) << args.front();
    EXPECT_EQ(run.err, "tavolin-nm: the host is not installed: there is no " + installed +
                           "; run install.command, then " + typedPath(testing::nmBinary) +
                           " doctor\n");
    EXPECT_EQ(run.out, "");
  }

  // A host whose path holds a space, given unquoted, is split apart; the message shows how to
  // quote it, and quoted so it answers.
  const std::string spaced = home_ / "Application Support/tavolin-host";
  fs::create_directories(home_ / "Application Support");
  fs::copy_file(testing::hostBinary, spaced);
  auto split = nm({"--host", spaced, "send", "{}"});
  EXPECT_EQ(split.exitCode, 64);
  EXPECT_TRUE(has(split.err,
                  "tavolin-nm: --host: the whole value is a program, but --host splits its value "
                  "into words as a shell does; quote the path inside it, as in --host \"'" +
                      spaced + "'\"\n"))
      << split.err;
  auto quoted = nm({"--host", "'" + spaced + "'", "send", "{}"});
  EXPECT_EQ(quoted.exitCode, 1) << quoted.err;  // the host's own answer to an unknown action
  EXPECT_TRUE(has(quoted.out, "\"error\"")) << quoted.out;
}

// A hint names tavolin-nm as the user can type it: by its bare name where the search path finds
// this very program, else by the installed program's path as one shell word, else by this
// program's own path.
TEST_F(NmConventions, HintsNameTavolinNmAsItCanBeTyped) {
  const std::string usage = "For usage, run: ";
  const auto hintOf = [&](const testing::ProcessResult& run) {
    const auto lines = linesOf(run.err);
    EXPECT_EQ(run.exitCode, 64) << run.err;
    return !lines.empty() && lines.back().starts_with(usage) ? lines.back().substr(usage.size())
                                                             : "(no hint) " + run.err;
  };
  EXPECT_EQ(hintOf(testing::runNm(home_.path(), {"fetch"})), "tavolin-nm --help");
  EXPECT_EQ(hintOf(nm({"fetch"})), typedPath(testing::nmBinary) + " --help");

  // Installed: its path holds a space, and the hint quotes it; typed into a shell, it runs.
  const std::string installed = app_ + "/tavolin-nm";
  fs::create_directories(app_);
  fs::copy_file(testing::nmBinary, installed);
  ::chmod(installed.c_str(), 0755);
  const std::string hint = hintOf(nm({"fetch"}));
  EXPECT_EQ(hint, "\"" + installed + "\" --help");
  testing::ProcessOptions typed;
  typed.arguments = {"-c", hint};
  typed.environment = testing::environmentWith({{"HOME", home_.path()}});
  auto help = testing::runProcess("/bin/sh", typed);
  ASSERT_TRUE(help.ok()) << help.error().message();
  EXPECT_EQ(help.value().exitCode, 0) << help.value().err;
  EXPECT_TRUE(help.value().out.starts_with("tavolin-nm: talk to ")) << help.value().out;
  // The other hints name it so too.
  EXPECT_TRUE(nm({"send", "{}"})
                  .err.ends_with("; run install.command, then \"" + installed + "\" doctor\n"));
  EXPECT_TRUE(
      nm({"help", "doctor"})
          .out.ends_with("\nFor the options and exit statuses, run: \"" + installed + "\" help\n"));
}

TEST_F(NmConventions, AHostSilentAfterAMalformedRequestGetsAHint) {
  const std::string hint =
      "tavolin-nm: hint: the host answers nothing to a request it cannot decode, and this one is "
      "malformed: ";
  struct Case {
    std::string host;
    std::string request;
    std::string why;  // empty: no hint
  } cases[] = {
      {testing::hostBinary, R"([{"Action":"statusBatch"}])", "it is a JSON array, not an object"},
      {testing::hostBinary, R"({"Action":"statusBatch","IDs":5})",
       "json: cannot unmarshal number into field IDs of type list of strings"},
      {testing::hostBinary, R"({"action":"cancel","id":["x"]})",
       "json: cannot unmarshal array into field ID of type string"},
      // Silent for a reason of its own: the request is not to blame.
      {"/bin/sh -c 'exit 1'", R"({"Action":"statusBatch"})", ""},
      // Never started: nothing was sent.
      {"/nonexistent/tavolin-host", "[1]", ""},
  };
  for (const auto& c : cases) {
    auto run = nm({"--host", c.host, "send", c.request});
    EXPECT_EQ(run.exitCode, 2) << c.request;
    EXPECT_EQ(run.out, "");
    if (c.why.empty()) {
      EXPECT_FALSE(has(run.err, "hint")) << c.request << ": " << run.err;
    } else {
      EXPECT_TRUE(has(run.err, "no reply; the host: exit status 1")) << run.err;
      EXPECT_TRUE(run.err.ends_with("\n" + hint + c.why + "\n")) << c.request << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace tavolin
