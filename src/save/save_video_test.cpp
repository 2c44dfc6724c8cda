#include "save/save_video.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/other_volume.h"
#include "support/process.h"
#include "support/syscall_tamper.h"
#include "support/temp_dir.h"

namespace tavolin {

namespace {

using testing::ChildProcess;
using testing::folderEntries;
using testing::permissionBits;
using testing::readText;
using testing::sameFile;
using testing::ScopedUmask;
using testing::statusOf;
using testing::TempDir;
using testing::writeText;

constexpr char openFailed[] = "Could not open the completed video.";
constexpr char createFailed[] = "Could not write the video to the selected folder.";
constexpr char copyFailed[] = "Could not save the complete video.";
const std::string jobID = "0123456789abcdef0123456789abcdef";

// ".tavolin-<jobID>-" and six letters or digits, then suffix.
bool isHiddenJobFile(const std::string& name, const std::string& suffix) {
  const std::string prefix = ".tavolin-" + jobID + "-";
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() != prefix.size() + 6 + suffix.size())
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Bytes of every value, in an order that repeats only after a long stretch.
std::string videoBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

using testing::OtherVolume;

// The system's calls, but for link.
NameClaims claimsLinkingWith(std::function<int(const char*, const char*)> link) {
  NameClaims claims = NameClaims::systemCalls();
  claims.link = std::move(link);
  return claims;
}

// A drive without hard links (exFAT): every link fails, whether the name is taken or not.
int linkImpossible(const char*, const char*) {
  errno = EPERM;
  return -1;
}

// A drive that cannot rename without replacing: Linux's FAT answers EINVAL, exFAT on macOS
// ENOTSUP, FUSE volumes and other drivers EOPNOTSUPP (another number than ENOTSUP on macOS
// alone) or ENOSYS.
int refusalError = EINVAL;
int exclusiveRenameRefused(const char*, const char*) {
  return refusalError;
}

// Places source at wanted from several helper processes at once. Each waits for a start line,
// so all of them are running before any begins. Returns the final paths in start order.
std::vector<std::string> placeConcurrently(const std::string& source, const std::string& wanted,
                                           std::int64_t size, int count) {
  std::vector<ChildProcess> children;
  for (int i = 0; i < count; ++i) {
    auto child = ChildProcess::start(
        TAVOLIN_TEST_HELPER, {.arguments = {"save-video", source, wanted, std::to_string(size)}});
    if (!child.ok()) {
      ADD_FAILURE() << child.error().message();
      return {};
    }
    children.push_back(std::move(child.value()));
  }
  for (auto& child : children) EXPECT_FALSE(child.send("start\n"));
  std::vector<std::string> placed;
  for (auto& child : children) {
    const auto result = child.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string path = result.out;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    placed.push_back(path);
  }
  return placed;
}

// Every entry below folder, as paths relative to it.
std::set<std::string> entriesBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  std::set<std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    entries.insert(it->path().lexically_relative(folder).string());
  EXPECT_FALSE(error) << "cannot list " << folder << ": " << error.message();
  return entries;
}

// "Clip.mp4" and its variants up to count, as file names.
std::vector<std::string> clipNames(int count) {
  std::vector<std::string> names{"Clip.mp4"};
  for (int k = 2; k <= count; ++k) names.push_back("Clip (" + std::to_string(k) + ").mp4");
  std::sort(names.begin(), names.end());  // as folderEntries lists them
  return names;
}

TEST(SaveVideoNamingTest, LinksUnderTheFirstFreeName) {
  enum Kind { file, folder, danglingLink };
  struct Taken {
    std::string name;
    Kind kind = file;
  };
  struct Case {
    std::string wanted;  // below the destination folder
    std::vector<Taken> taken;
    std::string expected;
  } cases[] = {
      {"Clip.mp4", {}, "Clip.mp4"},
      {"Clip.mp4", {{"Clip.mp4"}, {"Clip (2).mp4"}}, "Clip (3).mp4"},
      {"Clip.mp4", {{"Clip (2).mp4"}}, "Clip.mp4"},
      {"clip", {{"clip"}, {"clip (2)"}}, "clip (3)"},
      {"a.b/clip", {{"a.b/clip"}}, "a.b/clip (2)"},
      {"x.tar.gz", {{"x.tar.gz"}}, "x.tar (2).gz"},
      // Any entry takes a name, also one that a test for existence would not see.
      {"Clip.mp4", {{"Clip.mp4", folder}, {"Clip (2).mp4", danglingLink}}, "Clip (3).mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted + " -> " + c.expected);
    TempDir dir;
    const std::string source = dir / "source.part";
    const std::string content = "the finished video";
    writeText(source, content);
    const std::string dest = dir / "dest";
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dest + "/a.b").c_str(), 0755), 0);
    std::set<std::string> before;
    for (const auto& t : c.taken) {
      const std::string path = dest + "/" + t.name;
      if (t.kind == file) writeText(path, "taken " + t.name);
      if (t.kind == folder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      }
      if (t.kind == danglingLink) {
        ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
      }
      before.insert(t.name);
    }

    // The expected size is wrong on purpose: a link is not measured.
    auto placed = saveVideo(source, dest + "/" + c.wanted, 1, jobID);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed.value(), dest + "/" + c.expected);
    EXPECT_TRUE(sameFile(placed.value(), source));
    EXPECT_EQ(readText(source), content);
    for (const auto& t : c.taken) {
      if (t.kind == file) {
        EXPECT_EQ(readText(dest + "/" + t.name), "taken " + t.name);
      }
    }
    before.insert("a.b");
    before.insert(c.expected);
    EXPECT_EQ(entriesBelow(dest), before) << "only the placed name is new";
  }
}

TEST(SaveVideoFailureTest, MissingSourceOrFolderLeavesNothing) {
  TempDir dir;
  OtherVolume other(dir.path());
  writeText(dir / "source", "video");
  std::vector<std::string> destinations{dir / "dest"};
  if (!other.path().empty()) destinations.push_back(other / "dest");
  for (const auto& dest : destinations) {
    SCOPED_TRACE(dest);
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    auto noSource = saveVideo(dir / "missing", dest + "/Clip.mp4", 5, jobID);
    EXPECT_FALSE(noSource.ok());
    EXPECT_EQ(noSource.error().message(), openFailed);
    EXPECT_EQ(noSource.value(), "");

    auto noFolder = saveVideo(dir / "source", dest + "/gone/Clip.mp4", 5, jobID);
    EXPECT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().message(), createFailed);
    EXPECT_EQ(noFolder.value(), "");

    EXPECT_EQ(folderEntries(dest), std::vector<std::string>{});
    EXPECT_EQ(readText(dir / "source"), "video");
  }
}

// The destination lies on another file system, so every placement there is a copy.
class SaveVideoCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (other_.path().empty())
      GTEST_SKIP() << "no second file system (Linux: a tmpfs of the test's own, or /dev/shm)";
  }

  TempDir dir_;
  OtherVolume other_{dir_.path()};
};

TEST_F(SaveVideoCopyTest, CopiesUnderTheWantedNameWithMaskedMode0600) {
  const std::string content = videoBytes(100000);
  const std::string source = dir_ / "source.part";
  writeText(source, content);
  struct Case {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0600}, {0277, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    ScopedUmask mask(c.mask);
    const std::string wanted = other_ / ("Clip-" + std::to_string(c.mask) + ".mp4");
    auto placed = saveVideo(source, wanted, static_cast<std::int64_t>(content.size()), jobID);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed.value(), wanted);
    EXPECT_NE(statusOf(wanted).st_dev, statusOf(source).st_dev);
    EXPECT_EQ(permissionBits(wanted), c.mode);
    EXPECT_EQ(readText(wanted), content);
  }
  EXPECT_EQ(readText(source), content);
}

TEST_F(SaveVideoCopyTest, ContinuesNumberingPastTakenNames) {
  // The link meets the two taken names first, then fails on "Clip (3).mp4" as another volume.
  writeText(dir_ / "source", "new video");
  writeText(other_ / "Clip.mp4", "first");
  writeText(other_ / "Clip (2).mp4", "second");
  auto placed = saveVideo(dir_ / "source", other_ / "Clip.mp4", 9, jobID);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(placed.value(), other_ / "Clip (3).mp4");
  EXPECT_EQ(readText(other_ / "Clip (3).mp4"), "new video");
  EXPECT_EQ(readText(other_ / "Clip.mp4"), "first");
  EXPECT_EQ(readText(other_ / "Clip (2).mp4"), "second");
  EXPECT_EQ(folderEntries(other_.path()), clipNames(3));
}

TEST_F(SaveVideoCopyTest, WrongLengthRemovesTheCopy) {
  struct Case {
    std::size_t actual;
    std::int64_t expected;
  } cases[] = {
      {1000, 1001},  // the source is short
      {1000, 999},   // the source is long
      {0, 1},
      {1000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.actual) + " bytes, " + std::to_string(c.expected) + " expected");
    const std::string content = videoBytes(c.actual);
    writeText(dir_ / "source", content);
    writeText(other_ / "Clip.mp4", "taken");
    auto placed = saveVideo(dir_ / "source", other_ / "Clip.mp4", c.expected, jobID);
    EXPECT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message(), copyFailed);
    EXPECT_EQ(placed.value(), "");
    EXPECT_EQ(folderEntries(other_.path()), std::vector<std::string>{"Clip.mp4"});
    EXPECT_EQ(readText(other_ / "Clip.mp4"), "taken");
    EXPECT_EQ(readText(dir_ / "source"), content);
  }
}

TEST_F(SaveVideoCopyTest, CopiesALargeFileExactly) {
  // Several times the copy buffer and not a multiple of it.
  const std::string content = videoBytes(5 * 1024 * 1024 + 12345);
  writeText(dir_ / "source", content);
  auto placed = saveVideo(dir_ / "source", other_ / "Large.mkv",
                          static_cast<std::int64_t>(content.size()), jobID);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(placed.value(), other_ / "Large.mkv");
  EXPECT_TRUE(readText(other_ / "Large.mkv") == content) << "copy differs from the source";
}

TEST_F(SaveVideoCopyTest, ConcurrentCopiesEndUnderDistinctNames) {
  const std::string content = videoBytes(256 * 1024);
  writeText(dir_ / "source", content);
  writeText(other_ / "Clip.mp4", "already here");
  const auto placed = placeConcurrently(dir_ / "source", other_ / "Clip.mp4",
                                        static_cast<std::int64_t>(content.size()), 8);

  ASSERT_EQ(placed.size(), 8u);
  EXPECT_EQ(std::set<std::string>(placed.begin(), placed.end()).size(), 8u) << "a name was shared";
  for (const auto& path : placed) {
    EXPECT_TRUE(readText(path) == content) << path;
    EXPECT_EQ(permissionBits(path) & 0177, 0u) << path;
  }
  EXPECT_EQ(readText(other_ / "Clip.mp4"), "already here");
  // No number skipped: the eight copies took variants 2 to 9.
  EXPECT_EQ(folderEntries(other_.path()), clipNames(9));
}

TEST_F(SaveVideoCopyTest, ACopyCutShortNeverStandsUnderTheUsersName) {
  // The source is a FIFO on this side, so the copy to the other volume takes what the test
  // writes and then waits for more: the placing process is killed in the middle of its copy.
  ASSERT_EQ(::mkfifo((dir_ / "source").c_str(), 0600), 0);
  auto child = ChildProcess::start(
      TAVOLIN_TEST_HELPER,
      {.arguments = {"save-video", dir_ / "source", other_ / "Clip.mp4", "1000000"}});
  ASSERT_TRUE(child.ok()) << child.error().message();
  ASSERT_FALSE(child.value().send("start\n"));
  const int writer = ::open((dir_ / "source").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string half = videoBytes(100000);
  ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));

  // Wait until the copy holds what was written so far, wherever it is being written.
  auto copiedSoFar = [&] {
    std::uintmax_t most = 0;
    for (const auto& name : folderEntries(other_.path()))
      most = std::max(most, std::filesystem::file_size(other_ / name));
    return most;
  };
  for (int i = 0; i < 500 && copiedSoFar() < half.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(copiedSoFar(), half.size());
  ::kill(child.value().pid(), SIGKILL);
  child.value().finish();
  ::close(writer);

  // Only the hidden copy, named after the job, may be left; nothing under the wanted name or a
  // variant of it.
  for (const auto& name : folderEntries(other_.path()))
    EXPECT_TRUE(isHiddenJobFile(name, ".copy")) << name;
}

// Some file systems refuse a rename that must not replace (EINVAL on Linux, ENOTSUP on macOS):
// the name is then claimed by an empty file created exclusively, which the copy replaces.
TEST_F(SaveVideoCopyTest, WhereNoReplacingRenameExistsTheCopyReplacesAPlaceholder) {
  const auto launcher = testing::tamperingLauncher({"renameat2:error=EINVAL"});
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  const std::string content = videoBytes(3 << 20);
  writeText(dir_ / "source", content);
  writeText(other_ / "Clip.mp4", "already here");

  testing::ProcessOptions options;
  options.arguments.assign(launcher.begin() + 1, launcher.end());
  for (std::string argument :
       {std::string(TAVOLIN_TEST_HELPER), std::string("save-video"), dir_ / "source",
        other_ / "Clip.mp4", std::to_string(content.size())})
    options.arguments.push_back(argument);
  ScopedUmask mask(022);
  auto run = testing::runProcess(launcher.front(), options, "start\n");
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run.value().exitCode, 0) << run.value().err;
  EXPECT_EQ(run.value().out, other_ / "Clip (2).mp4\n");

  EXPECT_EQ(folderEntries(other_.path()), clipNames(2)) << "the hidden copy is gone";
  EXPECT_TRUE(readText(other_ / "Clip (2).mp4") == content);
  EXPECT_EQ(permissionBits(other_ / "Clip (2).mp4"), 0600u);
  EXPECT_EQ(readText(other_ / "Clip.mp4"), "already here");
}

TEST_F(SaveVideoCopyTest, AMovableSourceThatCannotBeRenamedThereIsCopied) {
  const std::string content = videoBytes(100000);
  writeText(dir_ / "source", content);
  auto placed = saveVideo(dir_ / "source", other_ / "Clip.mp4",
                          static_cast<std::int64_t>(content.size()), jobID, SourceUse::mayMove);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(placed.value(), other_ / "Clip.mp4");
  EXPECT_TRUE(readText(other_ / "Clip.mp4") == content);
  EXPECT_EQ(folderEntries(other_.path()), std::vector<std::string>{"Clip.mp4"});
  EXPECT_TRUE(readText(dir_ / "source") == content) << "the source stays where it was";
}

// Where no link can be made (a drive without hard links), a source that may be moved is renamed
// into place and one that must be kept is copied; either way once, whether the drive can rename
// without replacing or the name has to be claimed by a placeholder first.
TEST(SaveVideoWithoutLinksTest, MovesOrCopiesUnderTheFirstFreeName) {
  struct Case {
    std::string name;
    SourceUse use;
    bool exclusiveRename;
    bool nameTaken;
    int refusal = EINVAL;  // the exclusive rename's answer where it is refused
  } cases[] = {
      {"moved by an exclusive rename", SourceUse::mayMove, true, false},
      {"moved over a placeholder", SourceUse::mayMove, false, false},
      {"moved over a placeholder, ENOTSUP", SourceUse::mayMove, false, false, ENOTSUP},
      {"moved over a placeholder, EOPNOTSUPP", SourceUse::mayMove, false, false, EOPNOTSUPP},
      {"moved over a placeholder, ENOSYS", SourceUse::mayMove, false, false, ENOSYS},
      {"moved past a taken name", SourceUse::mayMove, true, true},
      {"moved over a placeholder past a taken name", SourceUse::mayMove, false, true},
      {"copied, renamed exclusively", SourceUse::keep, true, false},
      {"copied over a placeholder", SourceUse::keep, false, false},
      {"copied over a placeholder, EOPNOTSUPP", SourceUse::keep, false, false, EOPNOTSUPP},
      {"copied over a placeholder past a taken name", SourceUse::keep, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusalError = c.refusal;
    TempDir dir;
    const std::string content = videoBytes(3000);
    const std::string source = dir / ".tavolin-work/video.mp4";
    ASSERT_EQ(::mkdir((dir / ".tavolin-work").c_str(), 0700), 0);
    writeText(source, content);
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    const ino_t sourceFile = statusOf(source).st_ino;
    if (c.nameTaken) writeText(dir / "Clip.mp4", "taken");

    NameClaims claims = claimsLinkingWith(linkImpossible);
    if (!c.exclusiveRename) claims.renameExclusive = exclusiveRenameRefused;
    ScopedUmask mask(022);
    auto placed = saveVideoWith(claims, source, dir / "Clip.mp4",
                                static_cast<std::int64_t>(content.size()), jobID, c.use);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    const std::string expected = c.nameTaken ? "Clip (2).mp4" : "Clip.mp4";
    EXPECT_EQ(placed.value(), dir / expected);
    EXPECT_TRUE(readText(placed.value()) == content);
    if (c.use == SourceUse::mayMove) {
      EXPECT_EQ(statusOf(placed.value()).st_ino, sourceFile) << "moved, not copied";
      EXPECT_EQ(permissionBits(placed.value()), 0644u) << "the moved file keeps its mode";
      EXPECT_EQ(folderEntries(dir / ".tavolin-work"), std::vector<std::string>{});
    } else {
      EXPECT_NE(statusOf(placed.value()).st_ino, sourceFile);
      EXPECT_EQ(permissionBits(placed.value()), 0600u);
      EXPECT_TRUE(readText(source) == content);
      EXPECT_EQ(statusOf(source).st_ino, sourceFile);
    }
    if (c.nameTaken) {
      EXPECT_EQ(readText(dir / "Clip.mp4"), "taken");
    }
    std::vector<std::string> entries{".tavolin-work", expected};
    if (c.nameTaken) entries.push_back("Clip.mp4");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(folderEntries(dir.path()), entries) << "no hidden copy or placeholder is left";
  }
}

// The placeholder claims its name only if nobody has it: a name taken after the link was tried,
// or after the exclusive rename was refused, is passed over and left as it is.
TEST(SaveVideoWithoutLinksTest, ANameTakenMeanwhileIsLeftAlone) {
  struct Case {
    std::string name;
    SourceUse use;
    bool takenAtTheRename;  // else at the link
  } cases[] = {
      {"taken at the link, moving", SourceUse::mayMove, false},
      {"taken at the link, copying", SourceUse::keep, false},
      {"taken at the refused rename, moving", SourceUse::mayMove, true},
      {"taken at the refused rename, copying", SourceUse::keep, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir / "source", "new video");
    const std::string wanted = dir / "Clip.mp4";
    NameClaims claims;
    claims.link = [&](const char* existing, const char* name) {
      if (!c.takenAtTheRename) writeText(wanted, "someone else's");
      return linkImpossible(existing, name);
    };
    claims.renameExclusive = [&](const char* from, const char* to) {
      if (c.takenAtTheRename) writeText(wanted, "someone else's");
      return exclusiveRenameRefused(from, to);
    };
    claims.rename = ::rename;
    auto placed = saveVideoWith(claims, dir / "source", wanted, 9, jobID, c.use);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed.value(), dir / "Clip (2).mp4");
    EXPECT_EQ(readText(dir / "Clip (2).mp4"), "new video");
    EXPECT_EQ(readText(wanted), "someone else's");
  }
}

TEST(SaveVideoWithoutLinksTest, FailuresLeaveNothingBehind) {
  struct Case {
    std::string name;
    SourceUse use;
    std::size_t actualSize;
    bool renameFails;
    std::string message;
  } cases[] = {
      {"the final rename fails, copying", SourceUse::keep, 1000, true, createFailed},
      {"the final rename fails, moving", SourceUse::mayMove, 1000, true, createFailed},
      {"a movable source one byte short", SourceUse::mayMove, 999, false, copyFailed},
      {"a movable source one byte long", SourceUse::mayMove, 1001, false, copyFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
    const std::string content = videoBytes(c.actualSize);
    writeText(dir / "source", content);
    NameClaims claims = claimsLinkingWith(linkImpossible);
    claims.renameExclusive = exclusiveRenameRefused;
    std::vector<std::string> renamedOver;
    if (c.renameFails) {
      claims.rename = [&](const char*, const char* to) {
        renamedOver.push_back(to);
        EXPECT_EQ(statusOf(to).st_size, 0) << "an empty placeholder holds the name";
        errno = EIO;
        return -1;
      };
    }
    auto placed = saveVideoWith(claims, dir / "source", dir / "dest/Clip.mp4", 1000, jobID, c.use);
    EXPECT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message(), c.message);
    EXPECT_EQ(placed.value(), "");
    if (c.renameFails) {
      EXPECT_FALSE(renamedOver.empty());
    }
    EXPECT_EQ(folderEntries(dir / "dest"), std::vector<std::string>{})
        << "neither a placeholder nor a hidden copy";
    EXPECT_TRUE(readText(dir / "source") == content) << "the source stays where it was";
  }
}

// The hook hears of every claim before it is made, with the file that then takes the name: the
// source where it is linked or moved, the hidden copy (named after the job) where it is copied.
TEST(SaveVideoClaimHookTest, HearsOfEachClaimWithTheFileThatTakesTheName) {
  struct Case {
    std::string name;
    bool linkable;
    SourceUse use;
    bool exclusiveRename;
    bool nameTaken;
    bool placedIsSource;
  } cases[] = {
      {"linked", true, SourceUse::keep, true, false, true},
      {"linked past a taken name", true, SourceUse::keep, true, true, true},
      {"moved", false, SourceUse::mayMove, true, false, true},
      {"moved over a placeholder past a taken name", false, SourceUse::mayMove, false, true, true},
      {"copied", false, SourceUse::keep, true, false, false},
      {"copied over a placeholder past a taken name", false, SourceUse::keep, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir / "source", "new video");
    if (c.nameTaken) writeText(dir / "Clip.mp4", "taken");
    NameClaims claims = NameClaims::systemCalls();
    if (!c.linkable) claims.link = linkImpossible;
    if (!c.exclusiveRename) claims.renameExclusive = exclusiveRenameRefused;
    std::vector<struct stat> heard;
    const BeforeClaim hook = [&](const struct stat& placing) {
      heard.push_back(placing);
      // Before the claim: nothing of that identity under a name of the user's yet.
      for (const auto& entry : folderEntries(dir.path())) {
        const struct stat other = statusOf(dir / entry);
        if (other.st_ino != placing.st_ino) continue;
        EXPECT_TRUE(entry == "source" || isHiddenJobFile(entry, ".copy")) << entry;
      }
      return Error::none();
    };
    auto placed = saveVideoWith(claims, dir / "source", dir / "Clip.mp4", 9, jobID, c.use, hook);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed.value(), dir / (c.nameTaken ? "Clip (2).mp4" : "Clip.mp4"));
    ASSERT_FALSE(heard.empty());
    const struct stat placedFile = statusOf(placed.value());
    EXPECT_EQ(heard.back().st_dev, placedFile.st_dev);
    EXPECT_EQ(heard.back().st_ino, placedFile.st_ino);
    EXPECT_EQ(heard.back().st_size, 9);
    EXPECT_EQ(heard.back().st_ino == heard.front().st_ino, c.placedIsSource);
    EXPECT_GE(heard.size(), c.nameTaken ? 2u : 1u) << "once for each name tried";
  }
}

TEST(SaveVideoClaimHookTest, ARefusalStopsThePlacementAndLeavesNothing) {
  struct Case {
    std::string name;
    bool linkable;
    SourceUse use;
  } cases[] = {
      {"linking", true, SourceUse::keep},
      {"moving", false, SourceUse::mayMove},
      {"copying", false, SourceUse::keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
    writeText(dir / "source", "new video");
    NameClaims claims = NameClaims::systemCalls();
    if (!c.linkable) claims.link = linkImpossible;
    int calls = 0;
    const BeforeClaim refuse = [&](const struct stat&) {
      ++calls;
      return Error("cannot record");
    };
    auto placed =
        saveVideoWith(claims, dir / "source", dir / "dest/Clip.mp4", 9, jobID, c.use, refuse);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().message(), createFailed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(folderEntries(dir / "dest"), std::vector<std::string>{});
    EXPECT_EQ(readText(dir / "source"), "new video");
  }
}

TEST(SaveVideoConcurrencyTest, ConcurrentLinksEndUnderDistinctNames) {
  TempDir dir;
  const std::string content = "video";
  writeText(dir / "source", content);
  ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
  writeText(dir / "dest/Clip.mp4", "already here");
  const auto placed = placeConcurrently(dir / "source", dir / "dest/Clip.mp4", 0, 8);

  ASSERT_EQ(placed.size(), 8u);
  EXPECT_EQ(std::set<std::string>(placed.begin(), placed.end()).size(), 8u) << "a name was shared";
  for (const auto& path : placed) {
    EXPECT_TRUE(sameFile(path, dir / "source")) << path;
    EXPECT_EQ(readText(path), content);
  }
  EXPECT_EQ(readText(dir / "dest/Clip.mp4"), "already here");
  EXPECT_EQ(folderEntries(dir / "dest"), clipNames(9));
}

// The counter is shared by both phases. A real link cannot be made to fail on one name of a
// folder and not on the others, so the link call is replaced by one that links for real but
// fails at a chosen name.
TEST(SaveVideoCounterTest, CopyStartsAtTheNameTheLinkFailedOn) {
  // "Clip.mp4" and "Clip (2).mp4" are taken, and linking fails on "Clip (3).mp4". Meanwhile
  // someone may take that name, or free the earlier ones: the copy neither goes back nor skips.
  struct Case {
    std::string name;
    bool takeFailing;
    bool freeEarlier;
    std::string expected;
  } cases[] = {
      {"copy under the name the link failed on", false, false, "Clip (3).mp4"},
      {"that name taken before the copy", true, false, "Clip (4).mp4"},
      {"earlier names freed before the copy", false, true, "Clip (3).mp4"},
      {"that name taken and earlier ones freed", true, true, "Clip (4).mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeText(dir / "source", "video");
    writeText(dir / "Clip.mp4", "first");
    writeText(dir / "Clip (2).mp4", "second");

    std::vector<std::string> linked;
    const std::string failing = dir / "Clip (3).mp4";
    auto link = [&](const char* existing, const char* name) {
      linked.push_back(name);
      if (name != failing) return ::link(existing, name);
      if (c.takeFailing) writeText(failing, "third");
      if (c.freeEarlier) {
        EXPECT_EQ(::unlink((dir / "Clip.mp4").c_str()), 0);
        EXPECT_EQ(::unlink((dir / "Clip (2).mp4").c_str()), 0);
      }
      errno = EXDEV;
      return -1;
    };
    auto placed =
        saveVideoWith(claimsLinkingWith(link), dir / "source", dir / "Clip.mp4", 5, jobID);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(placed.value(), dir / c.expected);
    EXPECT_EQ(linked, (std::vector<std::string>{dir / "Clip.mp4", dir / "Clip (2).mp4", failing}))
        << "the link phase goes on only past taken names, and is not tried again";
    EXPECT_FALSE(sameFile(placed.value(), dir / "source")) << "not a copy";
    EXPECT_EQ(readText(placed.value()), "video");
    if (c.takeFailing) {
      EXPECT_EQ(readText(failing), "third");
    }
    if (!c.freeEarlier) {
      EXPECT_EQ(readText(dir / "Clip.mp4"), "first");
      EXPECT_EQ(readText(dir / "Clip (2).mp4"), "second");
    }
    std::vector<std::string> entries{"source", c.expected};
    if (!c.freeEarlier) entries.insert(entries.end(), {"Clip.mp4", "Clip (2).mp4"});
    if (c.takeFailing) entries.push_back("Clip (3).mp4");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(folderEntries(dir.path()), entries) << "only the copy is new";
  }
}

TEST(SaveVideoCounterTest, InterruptedLinkIsRepeated) {
  TempDir dir;
  writeText(dir / "source", "video");
  std::vector<std::string> linked;
  auto link = [&](const char* existing, const char* name) {
    linked.push_back(name);
    if (linked.size() == 1) {
      errno = EINTR;
      return -1;
    }
    return ::link(existing, name);
  };
  auto placed = saveVideoWith(claimsLinkingWith(link), dir / "source", dir / "Clip.mp4", 1, jobID);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(placed.value(), dir / "Clip.mp4");
  EXPECT_TRUE(sameFile(placed.value(), dir / "source"));
  EXPECT_EQ(linked, (std::vector<std::string>{dir / "Clip.mp4", dir / "Clip.mp4"}));
}

}  // namespace
}  // namespace tavolin
