#include "download/worker_handoff.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/descriptors.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

using testing::readText;

TEST(WorkerRequestTextTest, EveryFieldInOrderWithCompleteCookies) {
  message bare;
  bare.Action = "download";
  bare.Directory = "/Users/user/Movies";
  bare.Filename = "20240102-0000000042";

  message full = bare;
  full.Action = "downloadAuthorItem";
  full.IDs = std::vector<std::string>{};  // filled, but empty
  full.AuthorFolder = std::vector<std::string>{"Creator", "Series"};
  full.AuthorID = "c-1";
  full.URL = "https://videos.example.com/watch?v=1&t=2";
  full.Referer = "https://videos.example.com/";
  full.Kind = "video-only";
  full.Title = "<Clip> \"one\" 中文\n";
  full.UserAgent = "Agent/1.0";
  siteCookie onlyNamed;
  onlyNamed.Name = "sid";
  full.EdgeSiteCookies = std::vector<siteCookie>{
      onlyNamed,
      {"videos.example.com", "/a", "n", "v", true, true, 1999999999.5},
  };
  full.TotalBytes = 5;

  struct Case {
    const char* name;
    message request;
    std::string expected;
  } cases[] = {
      {"lists never filled are null", bare,
       R"({"Action":"download","ID":"","IDs":null,"Directory":"/Users/user/Movies",)"
       R"("AuthorFolder":null,"AuthorID":"","URL":"","Referer":"","Kind":"","Title":"",)"
       R"("VideoID":"","UserAgent":"","EdgeSiteCookies":null,"Source":"","Folder":"",)"
       R"("Filename":"20240102-0000000042","TotalBytes":0})"},
      {"lists and cookies given", full,
       R"({"Action":"downloadAuthorItem","ID":"","IDs":[],"Directory":"/Users/user/Movies",)"
       R"("AuthorFolder":["Creator","Series"],"AuthorID":"c-1",)"
       R"("URL":"https://videos.example.com/watch?v=1\u0026t=2",)"
       R"("Referer":"https://videos.example.com/","Kind":"video-only",)"
       R"("Title":"\u003cClip\u003e \"one\" 中文\n","VideoID":"","UserAgent":"Agent/1.0",)"
       R"("EdgeSiteCookies":[{"Domain":"","Path":"","Name":"sid","Value":"","HostOnly":false,)"
       R"("Secure":false,"ExpirationDate":0},{"Domain":"videos.example.com","Path":"/a",)"
       R"("Name":"n","Value":"v","HostOnly":true,"Secure":true,"ExpirationDate":1999999999.5}],)"
       R"("Source":"","Folder":"","Filename":"20240102-0000000042","TotalBytes":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = workerRequestText(c.request);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(text.value(), c.expected);
    // The worker reads back exactly what was sent.
    message decoded;
    ASSERT_FALSE(decodeJson(text.value(), decoded));
    auto again = workerRequestText(decoded);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), c.expected);
  }
}

using testing::openDescriptors;

// The exit status of pid, or -1 when it had to be killed after the time allowed.
int waitWithin(pid_t pid, std::chrono::seconds allowed) {
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeScript(const std::string& path, const std::string& body) {
  testing::writeText(path, "#!/bin/sh\n" + body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Ignores SIGPIPE for the life of the object, as host mode does.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() : previous_(::signal(SIGPIPE, SIG_IGN)) {}
  ~IgnoredSigpipe() { ::signal(SIGPIPE, previous_); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  void (*previous_)(int);
};

TEST(HandOffToWorkerTest, TheWorkerGetsItsArgumentsInputGroupAndNothingElse) {
  testing::TempDir dir;
  const std::string worker = dir / "fake-worker";
  // Records how it was started, then copies its input until the end of it. Its children (the
  // helper) report its process group and what it holds on each descriptor it passes on.
  writeScript(worker, "d='" + dir.path() + "'\n" +
                          "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                          "echo \"$$ $('" TAVOLIN_TEST_HELPER
                          "' process-group)\" > \"$d/group\"\n"
                          "pwd > \"$d/cwd\"\n"
                          "'" TAVOLIN_TEST_HELPER
                          "' describe-fds \"$d/fds\"\n"
                          "cat > \"$d/input\"\n");
  // Larger than a pipe holds, so the worker has to read while the host writes.
  const std::string text = "{\"Title\":\"" + std::string(300000, 'x') + "\"}";

  // One of ours without close-on-exec, as a browser may hand them down: it must not pass on.
  const int handedDown = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(handedDown, 0);
  const auto before = openDescriptors();
  auto pid = handOffToWorker(worker, "0123456789abcdef0123456789abcdef", text);
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  EXPECT_EQ(openDescriptors(), before);  // the pipe is closed on our side
  ASSERT_EQ(waitWithin(pid.value(), std::chrono::seconds(20)), 0)
      << "the worker never saw the end of its input";

  EXPECT_EQ(readText(dir / "args"), std::string("worker\0"
                                                "0123456789abcdef0123456789abcdef\0",
                                                40));
  EXPECT_EQ(readText(dir / "input"), text);  // exactly the text: no newline, then the end
  const std::string id = std::to_string(pid.value());
  EXPECT_EQ(readText(dir / "group"), id + " " + id + "\n");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(readText(dir / "cwd"), std::string(cwd) + "\n");
  // The helper inherits what the worker inherited: the input pipe, the null device for both
  // outputs, and nothing else.
  EXPECT_EQ(readText(dir / "fds"), "0 pipe\n1 /dev/null\n2 /dev/null\n");
  ::close(handedDown);
}

TEST(HandOffToWorkerTest, FailuresCloseThePipe) {
  testing::TempDir dir;
  const IgnoredSigpipe ignored;
  const auto before = openDescriptors();

  auto missing = handOffToWorker(dir / "no-such-worker", "0123456789abcdef0123456789abcdef", "{}");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(openDescriptors(), before);

  // A worker that ends without reading turns the write into a failure, not a hang or a signal.
  const std::string quitter = dir / "quitter";
  writeScript(quitter, "exit 0\n");
  const std::string text(2 << 20, ' ');
  auto unread = handOffToWorker(quitter, "0123456789abcdef0123456789abcdef", text);
  EXPECT_FALSE(unread.ok());
  EXPECT_EQ(openDescriptors(), before);
  int status = 0;
  ::waitpid(-1, &status, 0);  // the quitter, whose ID the failure does not give back
}

}  // namespace
}  // namespace tavolin
