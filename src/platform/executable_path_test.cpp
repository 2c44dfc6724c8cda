#include "platform/executable_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

TEST(ExecutablePathTest, RelativeReportsJoinTheStartFolderUncleaned) {
  struct Case {
    std::string_view report, start, expected;
  } cases[] = {
      {"/opt/bin/host", "/work", "/opt/bin/host"},
      {"./host", "/work", "/work/host"},
      {"host", "/work", "/work/host"},
      {"bin/host", "/work", "/work/bin/host"},
      {"././host", "/work", "/work/./host"},  // one "./" dropped, no more
      {"./", "/work", "/work/./"},            // not longer than two characters
      {".h", "/work", "/work/.h"},
      {"../bin//host", "/work", "/work/../bin//host"},
      {"host", "/", "//host"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(absoluteExecutablePath(c.report, c.start), c.expected) << c.report;
}

TEST(ExecutablePathTest, FailsWithoutReportOrStartFolderWhenOneIsNeeded) {
  const Result<std::string> start(std::string("/work"));
  const Result<std::string> noStart(Error("getcwd: No such file or directory"));
  struct Case {
    std::string_view report;
    const Result<std::string>& start;
    std::string expected;  // path, or error message
    bool ok;
  } cases[] = {
      {"", start, "cannot find executable path", false},
      {"", noStart, "cannot find executable path", false},
      {"./host", noStart, "getcwd: No such file or directory", false},
      {"/opt/host", noStart, "/opt/host", true},
      {"./host", start, "/work/host", true},
  };
  for (const auto& c : cases) {
    auto path = resolveExecutablePath(c.report, c.start);
    ASSERT_EQ(path.ok(), c.ok) << c.report;
    EXPECT_EQ(c.ok ? path.value() : path.error().message(), c.expected) << c.report;
  }
}

// The helper prints the path the product determines for it.
std::string pathSeenBy(const std::string& program, const std::string& workingDirectory) {
  auto run = testing::runProcess(
      program, {.arguments = {"executable-path"}, .workingDirectory = workingDirectory});
  EXPECT_TRUE(run.ok()) << run.error().message();
  if (!run.ok()) return "";
  EXPECT_EQ(run.value().exitCode, 0) << run.value().err;
  std::string out = run.value().out;
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

// A path started relatively. Linux reports it as given, and the product joins it to the working
// folder. On macOS the loader may have joined it already, to the working folder as getcwd gives
// it and with its "./" kept, so there only the path's elements must agree.
void expectStartedAs(const std::string& seen, const std::string& expected) {
#ifdef __linux__
  EXPECT_EQ(seen, expected);
#else
  EXPECT_EQ(std::filesystem::path(seen).lexically_normal().string(),
            std::filesystem::path(expected).lexically_normal().string())
      << seen;
#endif
}

TEST(ExecutablePathTest, IsThePathTheProcessWasStartedWith) {
  const std::string helper = TAVOLIN_TEST_HELPER;
  const std::string folder = helper.substr(0, helper.rfind('/'));
  const std::string name = helper.substr(helper.rfind('/') + 1);
  testing::TempDir dir;
  ASSERT_EQ(::symlink(helper.c_str(), (dir / "link").c_str()), 0);

  EXPECT_EQ(pathSeenBy(helper, dir.path()), helper);
  expectStartedAs(pathSeenBy("./" + name, folder), folder + "/" + name);
  // Not resolved through the link.
  EXPECT_EQ(pathSeenBy(dir / "link", folder), dir / "link");
  expectStartedAs(pathSeenBy("./link", dir.path()), dir / "link");
}

TEST(ExecutablePathTest, NamesThisRunningProgram) {
  auto path = executablePath();
  ASSERT_TRUE(path.ok()) << path.error().message();
  ASSERT_TRUE(path.value().starts_with('/')) << path.value();
#ifdef __linux__
  // The kernel's own link to the running file, to compare with.
  struct stat reported {
  }, running{};
  ASSERT_EQ(::stat(path.value().c_str(), &reported), 0) << path.value();
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(reported.st_ino, running.st_ino);
  EXPECT_EQ(reported.st_dev, running.st_dev);
#endif
}

}  // namespace
}  // namespace tavolin
