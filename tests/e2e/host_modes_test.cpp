// The built executable, run as the browser, the host and the user run it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "allowed_origins.h"
#include "base/json.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;

const std::string host = TAVOLIN_HOST_BINARY;
const std::string origin(allowedOrigins[0]);
const std::string jobID = "0123456789abcdef0123456789abcdef";
const std::string unknownReplyBody = "{\"error\":\"未知操作。\"}";

std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes + std::string(body);
}

// {"ignored":[[...]]} with the given number of arrays: the request object adds one level.
std::string nestedInIgnoredMember(int arrays) {
  return "{\"ignored\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

class HostModes : public ::testing::Test {
 protected:
  // Runs the host through a shell that afterwards copies whatever the host left unread on its
  // standard input, so tests see exactly how much of the input the host consumed:
  // out = host's output + "\nstatus=N\n" + unread input.
  ProcessResult runAndDrain(std::vector<std::string> args, std::string_view input,
                            std::vector<std::string> env = {}) {
    ProcessOptions options;
    options.arguments = {"-c", "\"$0\" \"$@\"; printf '\\nstatus=%d\\n' $?; cat", host};
    for (auto& a : args) options.arguments.push_back(a);
    options.environment = env.empty() ? defaultEnvironment() : env;
    auto result = testing::runProcess("/bin/sh", options, input);
    EXPECT_TRUE(result.ok()) << result.error().message();
    return result.value();
  }

  ProcessResult run(std::vector<std::string> args, std::string_view input = {},
                    const std::string& program = host) {
    ProcessOptions options;
    options.arguments = std::move(args);
    options.environment = defaultEnvironment();
    auto result = testing::runProcess(program, options, input);
    EXPECT_TRUE(result.ok()) << result.error().message();
    return result.value();
  }

  std::vector<std::string> defaultEnvironment() const {
    return testing::environmentWith({{"HOME", home_.path()}});
  }

  testing::TempDir home_;
};

TEST_F(HostModes, RefusedCommandLinesExitOneWithoutReadingOrWriting) {
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {""},
      {"Install"},
      {"INSTALL"},
      {"Worker", jobID},
      {"worker"},
      {"worker", jobID, "extra"},
      {"worker", "0123456789ABCDEF0123456789ABCDEF"},
      {"worker", jobID.substr(1)},
      {"worker", jobID + "0"},
      {"worker", jobID + "\n"},
      {origin.substr(0, origin.size() - 1)},
      {"CHROME-EXTENSION://DPHKIJNMJMGPOICDAAEHPIOLDGNHGEMB/"},
      {origin + " "},
      {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"},
  };
  const std::string input = frame("{}");
  for (const auto& args : commandLines) {
    ProcessResult r = runAndDrain(args, input);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.out, "\nstatus=1\n" + input) << shown;  // nothing written, nothing read
    EXPECT_EQ(r.err, "") << shown;
  }
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(HostModes, EmptyOrMissingHomeEndsEveryModeSilently) {
  std::vector<std::string> noHome;
  for (const char* e : {"PATH=/usr/bin:/bin", "LANG=C"}) noHome.emplace_back(e);
  std::vector<std::string> emptyHome = noHome;
  emptyHome.emplace_back("HOME=");
  for (const auto& env : {noHome, emptyHome}) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"install"}, {"worker", jobID}, {origin}, {origin, "more"}}) {
      ProcessResult r = runAndDrain(args, frame("{}"), env);
      EXPECT_EQ(r.out, "\nstatus=1\n" + frame("{}")) << args[0];
      EXPECT_EQ(r.err, "") << args[0];
    }
  }
}

TEST_F(HostModes, EveryAllowedOriginIsAnsweredOnceAndTheNextFrameIsLeftUnread) {
  const std::string second = frame("{\"action\":\"statusBatch\"}");
  for (auto allowed : allowedOrigins) {
    ProcessResult r = runAndDrain({std::string(allowed), "ignored", "arguments"},
                                  frame("{\"Action\":\"nothing\"}") + second);
    EXPECT_EQ(r.out, frame(unknownReplyBody) + "\nstatus=0\n" + second) << allowed;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HostModes, UnknownActionsGetTheTwentySevenByteReply) {
  for (std::string_view body :
       {"{}", "null", " {\"action\":\"Download\"} ", "{\"ACTION\":\"download \"}",
        "{\"action\":\"\"}", "{\"other\":1}"}) {
    ProcessResult r = run({origin}, frame(body));
    EXPECT_EQ(r.exitCode, 0) << body;
    EXPECT_EQ(r.out, frame(unknownReplyBody)) << body;
    EXPECT_EQ(r.out.size(), 31u);
  }
}

TEST_F(HostModes, MalformedFramesGetNoReplyAndStatusOne) {
  auto withLength = [](std::uint32_t n, std::string_view rest) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &n, 4);
    return bytes + std::string(rest);
  };
  const std::vector<std::string> inputs = {
      "",
      std::string("\x02\x00", 2),
      withLength(0, "{}"),
      withLength(1, "{}"),
      withLength(1048577, std::string(1048577, ' ')),
      withLength(20, "{\"action\":"),  // ends inside the body
      frame("[]"),
      frame("\"text\""),
      frame("{} {}"),
      frame("{\"TotalBytes\":1.5}"),
      frame("{\"TotalBytes\":\"7\"}"),
      frame("{\"IDs\":\"x\"}"),
      // One level deeper than the bound, though well formed and in a member that is ignored.
      frame(nestedInIgnoredMember(maxJsonDepth)),
  };
  for (const auto& input : inputs) {
    ProcessResult r = run({origin}, input);
    EXPECT_TRUE(r.exited()) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 1) << input.size();
    EXPECT_EQ(r.out, "") << input.size();
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(HostModes, NestingUpToTheBoundIsAnswered) {
  ProcessResult r = run({origin}, frame(nestedInIgnoredMember(maxJsonDepth - 1)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, frame(unknownReplyBody));
}

TEST_F(HostModes, LargestRequestIsAnswered) {
  std::string body = "{\"Title\":\"" + std::string(1048576 - 12, 'x') + "\"}";
  ProcessResult r = run({origin}, frame(body));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, frame(unknownReplyBody));
}

TEST_F(HostModes, WorkerModeWritesNothingYet) {
  ProcessResult r = runAndDrain({"worker", jobID}, "{}");
  EXPECT_EQ(r.out.substr(0, 10), "\nstatus=1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

class InstallMode : public HostModes {
 protected:
  void SetUp() override {
    fs::create_directories(package_ / "tools/amd64");
    fs::copy_file(host, package_ / "tavolin-host");
    fs::permissions(package_ / "tavolin-host", fs::perms::owner_all);
    testing::writeText(package_ / "tools/yt-dlp", "#!/bin/sh\n");
    testing::writeText(package_ / "tools/amd64/ffmpeg", "ffmpeg");
    testing::writeText(package_ / "tools/amd64/ffprobe", "ffprobe");
  }
  std::string app() const { return home_ / "Library/Application Support/TavolinVideoDownloader"; }
  std::string manifest(const std::string& browser) const {
    return home_ / ("Library/Application Support/" + browser +
                    "/NativeMessagingHosts/com.tavolin.video_downloader_macos.json");
  }
  testing::TempDir package_;
};

TEST_F(InstallMode, InstallsFromThePackageFolder) {
  ProcessResult r = run({"install", "extra", "arguments"}, "", package_ / "tavolin-host");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::readText(app() + "/tavolin-host"), testing::readText(host));
  EXPECT_EQ(testing::readText(app() + "/bin/ffprobe"), "ffprobe");
  std::string chrome = testing::readText(manifest("Google/Chrome"));
  EXPECT_NE(chrome.find("\"path\":\"" + app() + "/tavolin-host\""), std::string::npos) << chrome;
  EXPECT_EQ(testing::readText(manifest("Microsoft Edge")), chrome);
}

TEST_F(InstallMode, DotSlashPathIsMadeAbsoluteFromTheWorkingFolder) {
  // A shell runs "./tavolin-host install" with that relative path; the host must find its
  // package beside it.
  ProcessOptions options;
  options.arguments = {"-c", "cd \"$1\" && exec ./tavolin-host install", "sh", package_.path()};
  options.environment = defaultEnvironment();
  auto r = testing::runProcess("/bin/sh", options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitCode, 0) << r.value().err;
  EXPECT_EQ(testing::readText(app() + "/bin/yt-dlp"), "#!/bin/sh\n");
}

TEST_F(InstallMode, LinkedExecutableUsesTheLinksFolderAsPackage) {
  // The package folder is beside the path that was started, not beside the link's target.
  testing::TempDir other;
  fs::create_directories(other / "tools/amd64");
  testing::writeText(other / "tools/yt-dlp", "linked yt-dlp");
  testing::writeText(other / "tools/amd64/ffmpeg", "f");
  testing::writeText(other / "tools/amd64/ffprobe", "p");
  fs::create_symlink(package_ / "tavolin-host", other / "tavolin-host");
  ProcessOptions options;
  options.arguments = {"install"};
  options.environment = defaultEnvironment();
  auto r = testing::runProcess(other / "tavolin-host", options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitCode, 0) << r.value().err;
  EXPECT_EQ(testing::readText(app() + "/bin/yt-dlp"), "linked yt-dlp");
}

TEST_F(InstallMode, FailureIsOneLineOnStandardError) {
  fs::remove(package_ / "tools/amd64/ffmpeg");
  ProcessResult r = run({"install"}, "", package_ / "tavolin-host");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Missing ffmpeg. Extract the complete tavolin Video Downloader ZIP and try again.\n");
  EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(InstallMode, ClosedStandardErrorEndsWithStatusOneNotASignal) {
  fs::remove(package_ / "tools/amd64/ffmpeg");
  ProcessResult r =
      run({"stderr-closed", package_ / "tavolin-host", "install"}, "", TAVOLIN_TEST_HELPER);
  EXPECT_TRUE(r.exited()) << "signal " << r.signal;
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(InstallMode, InstalledHostAnswersTheBrowser) {
  ASSERT_EQ(run({"install"}, "", package_ / "tavolin-host").exitCode, 0);
  ProcessOptions options;
  options.arguments = {origin};
  options.environment = defaultEnvironment();
  auto r = testing::runProcess(app() + "/tavolin-host", options, frame("{}"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().exitCode, 0);
  EXPECT_EQ(r.value().out, frame(unknownReplyBody));
}

}  // namespace
}  // namespace tavolin
