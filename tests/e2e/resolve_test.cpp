// "resolve" through the built executable, with a stand-in yt-dlp in the tool folder that records
// how it was run and answers as each test tells it.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/host_run.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

constexpr char resolveFailed[] = R"({"error":"Could not resolve a playable URL."})";
constexpr char notWeb[] = R"({"error":"Only HTTP and HTTPS video URLs are supported."})";
constexpr char youTube[] = R"({"error":"YouTube downloads are unavailable."})";
const std::string page = "https://videos.example.com/watch/42";

std::string quoted(const std::string& text) {
  return std::string(1, '"') + text + '"';
}

class Resolve : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_ + "/bin");
    // The stand-in: records its arguments and a copy of the cookie file it was given, prints
    // "out", runs "script" if there is one, and exits with "status".
    writeText(ytDlp(),
              "#!/bin/sh\n"
              "d='" +
                  record_.path() +
                  "'\n"
                  "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                  "previous=\n"
                  "for a in \"$@\"; do\n"
                  "  if [ \"$previous\" = --cookies ]; then cat \"$a\" > \"$d/cookies\"; fi\n"
                  "  previous=$a\n"
                  "done\n"
                  "cat \"$d/out\"\n"
                  "if [ -f \"$d/script\" ]; then . \"$d/script\"; fi\n"
                  "exit $(cat \"$d/status\")\n");
    ::chmod(ytDlp().c_str(), 0755);
    answer(page + "\n");
  }

  std::string ytDlp() const { return app_ + "/bin/yt-dlp"; }
  void answer(const std::string& out, int status = 0, const std::string& script = "") {
    writeText(record_ / "out", out);
    writeText(record_ / "status", std::to_string(status));
    if (script.empty())
      fs::remove(record_ / "script");
    else
      writeText(record_ / "script", script);
  }
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    std::string all = readText(record_ / "args"), current;
    for (char c : all) {
      if (c != '\0') {
        current += c;
        continue;
      }
      args.push_back(current);
      current.clear();
    }
    return args;
  }
  bool ran() const { return fs::exists(record_ / "args"); }
  std::vector<std::string> cookieFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& name : testing::folderEntries(app_))
      if (name.starts_with("cookies-")) left.push_back(name);
    return left;
  }

  // The reply to a "resolve" request with the given extra members.
  std::string resolve(const std::string& members,
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      const std::string& binary = testing::hostWithFakesBinary) {
    environment.emplace_back("TAVOLIN_TEST_PROGRAM_ROOT", root_.path());
    fs::remove(record_ / "args");
    auto answer = testing::askHost(home_.path(), R"({"action":"resolve",)" + members + "}",
                                   environment, binary);
    EXPECT_EQ(answer.exitCode, 0);
    return answer.reply;
  }
  std::string resolveURL(const std::string& url, const std::string& more = "") {
    return resolve(R"("URL":)" + quoted(url) + more);
  }

  testing::TempDir home_, record_, root_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
};

TEST_F(Resolve, TheFirstPrintedURLIsTheAnswer) {
  EXPECT_EQ(resolveURL(page), R"({"silent":false,"url":")" + page + "\"}");
  EXPECT_EQ(arguments(),
            (std::vector<std::string>{"--ignore-config", "--no-playlist", "--socket-timeout", "20",
                                      "--referer", page, "--get-url", "--format",
                                      "best[ext=mp4]/best/bestvideo", "--", page}));

  answer("\n  https://cdn.example.com/a.mp4\r\nhttps://cdn.example.com/b.m4a\n");
  EXPECT_EQ(resolveURL(page), R"({"silent":true,"url":"https://cdn.example.com/a.mp4"})");
}

TEST_F(Resolve, FailuresOfTheRunAndRefusedAnswers) {
  struct Case {
    std::string out;
    int status;
    std::string reply;
  } cases[] = {
      {" \n\t\n", 0, resolveFailed},
      {"", 0, resolveFailed},
      {page + "\n", 1, resolveFailed},
      {"file:///etc/passwd\n", 0, notWeb},
      {"/relative/path.mp4\n", 0, notWeb},
      {"https://r4---sn-abc.googlevideo.com/videoplayback?x=1\n", 0, youTube},
  };
  for (const auto& c : cases) {
    answer(c.out, c.status);
    EXPECT_EQ(resolveURL(page), c.reply) << c.out;
  }
  answer("", 0, "kill -KILL $$\n");
  EXPECT_EQ(resolveURL(page), resolveFailed);
}

TEST_F(Resolve, RefusedPageOrRefererRunsNothing) {
  EXPECT_EQ(resolveURL("https://m.youtube.com/watch?v=x"), youTube);
  EXPECT_EQ(resolveURL(page, R"(,"Referer":"ftp://example.com/")"), notWeb);
  EXPECT_EQ(resolveURL("videos.example.com/watch/42"), notWeb);
  EXPECT_FALSE(ran());
}

TEST_F(Resolve, DouyinPagesBecomeTheirCanonicalURL) {
  struct Case {
    std::string referer, videoID, expected;
  } cases[] = {
      {"https://www.douyin.com/note/7/x?y=1", "123456789012345678901234",
       "https://www.douyin.com/note/123456789012345678901234"},
      {"https://www.douyin.com:443/video/1", "7", "https://www.douyin.com/video/7"},
      {"https://www.douyin.com/%6Eote/1", "7", "https://www.douyin.com/note/7"},  // decoded path
      {"https://www.douyin.com/notes/1", "7", "https://www.douyin.com/video/7"},
      {"https://www.douyin.com/", "1234567890123456789012345", page},  // 25 digits
      {"https://www.douyin.com/note/1", "", page},
      {"https://www.douyin.com/note/1", "12a", page},
      {"https://www.douyin.com/note/1", "\xd9\xa1", page},  // an Arabic-Indic digit
      {"https://WWW.DOUYIN.COM/note/1", "7", page},         // the host as written must match
      {"https://douyin.com/note/1", "7", page},
      {"https://www.douyin.com./note/1", "7", page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.referer + " " + c.videoID);
    resolve(R"("URL":)" + quoted(page) + R"(,"Referer":)" + quoted(c.referer) + R"(,"VideoID":)" +
            quoted(c.videoID));
    const auto args = arguments();
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[5], c.referer);  // the referer goes on as received
    EXPECT_EQ(args[10], c.expected);
  }
  // Without a referer there is nothing to rewrite from, and the page serves as the referer.
  resolve(R"("URL":)" + quoted(page) + R"(,"VideoID":"7")");
  EXPECT_EQ(arguments()[5], page);
  EXPECT_EQ(arguments()[10], page);
  // A refused referer only means no rewrite, and then fails the request as a referer.
  EXPECT_EQ(
      resolve(R"("URL":)" + quoted(page) + R"(,"Referer":"https://youtu.be/x","VideoID":"7")"),
      youTube);
}

TEST_F(Resolve, TheCookieFileExistsForTheRunOnly) {
  const std::string cookie =
      R"(,"EdgeSiteCookies":[{"Domain":".Example.com","Path":"/","Name":"sid","Value":"v1",)"
      R"("HostOnly":false,"Secure":true,"ExpirationDate":1999999999.9}])";
  EXPECT_EQ(resolveURL(page, cookie), R"({"silent":false,"url":")" + page + "\"}");
  const auto args = arguments();
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args[6], "--cookies");
  EXPECT_EQ(fs::path(args[7]).parent_path(), fs::path(app_));
  EXPECT_EQ(readText(record_ / "cookies"),
            "# Netscape HTTP Cookie File\n"
            "videos.example.com\tFALSE\t/\tTRUE\t1999999999\tsid\tv1\n");
  EXPECT_EQ(cookieFilesLeft(), std::vector<std::string>{});

  answer("", 2);  // gone after a failed run as well
  EXPECT_EQ(resolveURL(page, cookie), resolveFailed);
  EXPECT_EQ(cookieFilesLeft(), std::vector<std::string>{});

  const std::string foreign =
      R"(,"EdgeSiteCookies":[{"Domain":"other.org","Path":"/","Name":"a","Value":"b"}])";
  EXPECT_EQ(resolveURL(page, foreign),
            R"({"error":"The browser cookies do not match this video source."})");
  EXPECT_FALSE(ran());
  EXPECT_EQ(cookieFilesLeft(), std::vector<std::string>{});
}

TEST_F(Resolve, TheTimeLimitEndsTheRunAndTheWait) {
  const std::string cookie =
      R"(,"EdgeSiteCookies":[{"Domain":"videos.example.com","Path":"/","Name":"a","Value":"b"}])";
  const std::vector<std::pair<std::string, std::string>> shortLimit = {
      {"TAVOLIN_TEST_TIME_LIMIT_MS", "500"}};
  using Clock = std::chrono::steady_clock;

  answer("", 0, "exec sleep 30\n");
  auto start = Clock::now();
  EXPECT_EQ(resolve(R"("URL":)" + quoted(page) + cookie, shortLimit), resolveFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(cookieFilesLeft(), std::vector<std::string>{});

  // A child of the downloader that keeps the output open does not keep the host waiting.
  answer(page + "\n", 0, "sleep 30 &\necho $! > \"$d/grandchild\"\nexec sleep 30\n");
  start = Clock::now();
  EXPECT_EQ(resolve(R"("URL":)" + quoted(page) + cookie, shortLimit), resolveFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(cookieFilesLeft(), std::vector<std::string>{});
  ::kill(std::atoi(readText(record_ / "grandchild").c_str()), SIGKILL);
}

TEST_F(Resolve, TheProductKeepsItsOwnTimeLimit) {
  // The variable that shortens the limit in test builds means nothing to the product.
  answer(page + "\n", 0, "sleep 1\n");
  EXPECT_EQ(resolve(R"("URL":)" + quoted(page), {{"TAVOLIN_TEST_TIME_LIMIT_MS", "100"}},
                    testing::hostBinary),
            R"({"silent":false,"url":")" + page + "\"}");
}

TEST_F(Resolve, YtDlpIsLookedForAndTheApplicationFolderMade) {
  // Only in the tool folder here: the fake root has no system folders, and PATH has no yt-dlp.
  testing::TempDir empty;
  fs::remove(ytDlp());
  EXPECT_EQ(resolve(R"("URL":)" + quoted(page), {{"PATH", empty.path()}}),
            R"({"error":"tavolin Video Downloader could not find yt-dlp. Run install.command )"
            R"(from the complete Mac package."})");

  // Found on the search path, with the application folder not there yet: it is made.
  testing::TempDir onPath;
  fs::remove_all(home_ / "Library");
  writeText(onPath / "yt-dlp", "#!/bin/sh\necho https://cdn.example.com/v.mp4\n");
  ::chmod((onPath / "yt-dlp").c_str(), 0755);
  EXPECT_EQ(resolve(R"("URL":)" + quoted(page), {{"PATH", onPath.path()}}),
            R"({"silent":false,"url":"https://cdn.example.com/v.mp4"})");
  EXPECT_TRUE(fs::is_directory(app_));
  EXPECT_EQ(testing::permissionBits(app_), 0700u);
}

}  // namespace
}  // namespace tavolin
