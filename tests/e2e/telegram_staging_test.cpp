// "saveTelegramDownload" through the built executable: a video that the browser has staged in
// its "Tavolin-Telegram" folder is placed below the destination and recorded as a finished job.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "allowed_origins.h"
#include "jobs/save_lock.h"
#include "platform/file_time.h"
#include "support/fake_program.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/lock_holders.h"
#include "support/other_volume.h"
#include "support/process.h"
#include "support/syscall_tamper.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::askHost;
using testing::folderEntries;
using testing::readText;
using testing::sameFile;
using testing::statusOf;
using testing::TempDir;
using testing::writeText;

using Names = std::vector<std::string>;

const std::string id = "0123456789abcdef0123456789abcdef";
const std::string filename = "clip_20240131-123456.mp4";

constexpr char stagingRefused[] = R"({"error":"Invalid Telegram staging file."})";
constexpr char nameRefused[] = R"({"error":"Invalid Telegram download filename."})";
constexpr char beingSaved[] = R"({"error":"This Telegram file is already being saved."})";
constexpr char alreadyRecorded[] =
    R"({"error":"This Telegram download has already been recorded."})";
constexpr char folderInaccessible[] = R"({"error":"The Telegram staging folder is inaccessible."})";
constexpr char fileIncomplete[] =
    R"({"error":"The Telegram staging file is incomplete or inaccessible."})";

const std::string saved = "{\"id\":\"" + id + "\"}";

std::string errorReply(const std::string& text) {
  return "{\"error\":\"" + text + "\"}";
}

using testing::OtherVolume;

struct Request {
  std::string ID, Source, Directory, Folder, Filename;
  std::int64_t TotalBytes = 0;
};

std::string jsonText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string bodyOf(const Request& r) {
  return R"({"action":"saveTelegramDownload","ID":)" + jsonText(r.ID) +
         ",\"Source\":" + jsonText(r.Source) + ",\"Directory\":" + jsonText(r.Directory) +
         ",\"Folder\":" + jsonText(r.Folder) + ",\"Filename\":" + jsonText(r.Filename) +
         ",\"TotalBytes\":" + std::to_string(r.TotalBytes) + "}";
}

// What a file looked like when it was staged: any change to it shows.
struct Staged {
  std::string path, content;
  struct stat status;
};

class TelegramStagingSave : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(stagingFolder_);
    fs::create_directories(movies_);
    stage(stagingFile_, video_);
  }

  // Every staged file is left exactly as it was, whatever the host answered.
  void TearDown() override {
    for (const auto& s : staged_) {
      const struct stat now = statusOf(s.path);
      EXPECT_TRUE(S_ISREG(now.st_mode)) << s.path;
      EXPECT_EQ(readText(s.path), s.content) << s.path;
      EXPECT_EQ(now.st_ino, s.status.st_ino) << s.path;
      EXPECT_EQ(now.st_mode, s.status.st_mode) << s.path;
      EXPECT_EQ(modificationTime(now).time_since_epoch().count(),
                modificationTime(s.status).time_since_epoch().count())
          << s.path;
    }
  }

  void stage(const std::string& path, const std::string& content) {
    writeText(path, content);
    staged_.push_back({path, content, statusOf(path)});
  }

  Request valid() const {
    Request r;
    r.ID = id;
    r.Source = stagingFile_;
    r.Directory = movies_;
    r.Folder = "Chat_-100123";
    r.Filename = filename;
    r.TotalBytes = static_cast<std::int64_t>(video_.size());
    return r;
  }

  // A valid request whose staging file, holding content, lies on the other volume.
  Request stagedOn(const OtherVolume& volume, const std::string& content) const {
    const std::string staging = volume / "Tavolin-Telegram";
    fs::create_directory(staging);
    Request r = valid();
    r.Source = staging + "/" + id + ".mp4";
    r.TotalBytes = static_cast<std::int64_t>(content.size());
    writeText(r.Source, content);
    return r;
  }

  std::string ask(const Request& request) {
    auto answer = askHost(home_.path(), bodyOf(request));
    EXPECT_EQ(answer.exitCode, 0) << answer.err;
    return answer.reply;
  }

  // The job's record as "statusBatch" reports it (the whole reply when it is not there).
  std::string reported() {
    const std::string reply =
        askHost(home_.path(), R"({"action":"statusBatch","IDs":[")" + id + "\"]}").reply;
    const std::string start = "{\"statuses\":{\"" + id + "\":";
    if (reply.rfind(start, 0) != 0) return reply;
    return reply.substr(start.size(), reply.find("},", start.size()) - start.size());
  }

  std::string app(const std::string& name) const { return app_ + "/" + name; }
  bool hasJobRecord() const {
    return fs::exists(app(id + ".status")) || fs::exists(app(id + ".directory"));
  }

  // The record of a finished save of the placed file, as stored and as reported.
  std::string doneRecord(const std::string& placed, bool exists) const {
    return R"({"state":"done","files":[)" + jsonText(placed) +
           "],\"filesExist\":" + (exists ? "true" : "false") +
           ",\"totalBytes\":" + std::to_string(video_.size()) + ",\"progress\":100}";
  }

  TempDir home_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  const std::string stagingFolder_ = home_ / "Downloads/Tavolin-Telegram";
  const std::string stagingFile_ = stagingFolder_ + "/" + id + ".mp4";
  const std::string movies_ = home_ / "Movies";
  const std::string chat_ = movies_ + "/Telegram/Chat_-100123";
  const std::string placed_ = chat_ + "/" + filename;
  // Larger than the file size limit of the failed copy below.
  const std::string video_ = [] {
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
  }();
  std::vector<Staged> staged_;
};

TEST_F(TelegramStagingSave, PlacesRecordsAndServesTheFinishedJob) {
  EXPECT_EQ(ask(valid()), saved);

  EXPECT_EQ(folderEntries(chat_), Names{filename});
  EXPECT_EQ(readText(placed_), video_);
  EXPECT_TRUE(sameFile(placed_, stagingFile_)) << "linked on one volume";
  EXPECT_EQ(readText(app(id + ".directory")), chat_);
  EXPECT_EQ(readText(app(id + ".status")), doneRecord(placed_, false));
  EXPECT_TRUE(fs::is_regular_file(app(id + ".lock")));

  EXPECT_EQ(reported(), doneRecord(placed_, true));

  TempDir programs;
  testing::FakeProgram open(programs.path(), "/usr/bin/open");
  auto revealed =
      askHost(home_.path(), R"({"action":"reveal","ID":")" + id + "\"}",
              {{"TAVOLIN_TEST_PROGRAM_ROOT", programs.path()}}, testing::hostWithFakesBinary);
  EXPECT_EQ(revealed.reply, R"({"ok":true})");
  EXPECT_EQ(open.arguments(), (Names{"-R", placed_}));
}

TEST_F(TelegramStagingSave, ARepeatedRequestIsAnsweredOnlyWhileItsRecordHolds) {
  ASSERT_EQ(ask(valid()), saved);
  const ino_t record = statusOf(app(id + ".status")).st_ino;

  EXPECT_EQ(ask(valid()), saved);
  EXPECT_EQ(folderEntries(chat_), Names{filename}) << "nothing placed again";
  EXPECT_EQ(statusOf(app(id + ".status")).st_ino, record) << "nothing recorded again";

  fs::create_directories(home_ / "Other");
  Request otherFolder = valid(), otherDirectory = valid(), otherSize = valid();
  otherFolder.Folder = "Other_42";
  otherDirectory.Directory = home_ / "Other";
  otherSize.TotalBytes -= 1;
  for (const auto& r : {otherFolder, otherDirectory, otherSize})
    EXPECT_EQ(ask(r), alreadyRecorded) << bodyOf(r);
  EXPECT_EQ(folderEntries(movies_ + "/Telegram/Other_42"), Names{});
  EXPECT_EQ(folderEntries(home_ / "Other/Telegram/Chat_-100123"), Names{});

  fs::remove(placed_);
  EXPECT_EQ(ask(valid()), alreadyRecorded);
  EXPECT_EQ(folderEntries(chat_), Names{});
  EXPECT_EQ(statusOf(app(id + ".status")).st_ino, record);
}

TEST_F(TelegramStagingSave, RequestsRefusedOnTheirFaceLeaveNothingBehind) {
  struct Case {
    const char* what;
    void (*change)(Request&, const std::string& staging);
    const char* reply;
  } cases[] = {
      {"upper-case extension",
       [](Request& r, const std::string& s) {
         r.Source = s + "/" + id + ".MP4";
         r.Filename = "clip_20240131-123456.MP4";
       },
       stagingRefused},
      {"another ID's staging file",
       [](Request& r, const std::string& s) {
         r.Source = s + "/fedcba9876543210fedcba9876543210.mp4";
       },
       stagingRefused},
      {"another staging folder",
       [](Request& r, const std::string& s) { r.Source = s + "/../Telegram/" + id + ".mp4"; },
       stagingRefused},
      {"relative source",
       [](Request& r, const std::string&) { r.Source = "Tavolin-Telegram/" + id + ".mp4"; },
       stagingRefused},
      {"bad ID", [](Request& r, const std::string&) { r.ID = "../" + id; }, stagingRefused},
      {"empty destination", [](Request& r, const std::string&) { r.Directory = ""; },
       stagingRefused},
      {"size 0", [](Request& r, const std::string&) { r.TotalBytes = 0; }, stagingRefused},
      {"file name for another extension",
       [](Request& r, const std::string&) { r.Filename = "clip_20240131-123456.mkv"; },
       nameRefused},
      {"chat folder without its number", [](Request& r, const std::string&) { r.Folder = "Chat"; },
       nameRefused},
      {"chat folder leaving the destination",
       [](Request& r, const std::string&) { r.Folder = "../Chat_42"; }, nameRefused},
  };
  for (const auto& c : cases) {
    Request r = valid();
    c.change(r, stagingFolder_);
    EXPECT_EQ(ask(r), c.reply) << c.what;
  }
  EXPECT_EQ(folderEntries(movies_), Names{});
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(TelegramStagingSave, DestinationRefusalsAreTheDestinationChecksOwn) {
  fs::create_directories(home_ / "Plain");
  writeText(home_ / "Plain/Telegram", "");
  fs::create_directories(home_ / "Linked/Telegram");
  fs::create_directory_symlink(movies_, home_ / "Linked/Telegram/Chat_-100123");
  struct Case {
    std::string directory, reply;
  } cases[] = {
      {"Movies", errorReply("Enter an absolute macOS folder path.")},
      {home_ / "Missing", errorReply("The download folder does not exist or is inaccessible.")},
      {home_ / "Plain", errorReply("The creator download folder is inaccessible.")},
      {home_ / "Linked", errorReply("The creator download folder is inaccessible.")},
  };
  for (const auto& c : cases) {
    Request r = valid();
    r.Directory = c.directory;
    EXPECT_EQ(ask(r), c.reply) << c.directory;
  }
  EXPECT_FALSE(fs::exists(home_ / "Library"));
}

TEST_F(TelegramStagingSave, AnApplicationFolderThatCannotBeMadeGivesTheSystemsError) {
  writeText(home_ / "Library", "");
  EXPECT_EQ(ask(valid()), errorReply("stat " + app_ + ": Not a directory"));
  EXPECT_EQ(folderEntries(chat_), Names{}) << "the folders made before stay";
}

TEST_F(TelegramStagingSave, ASaveLockHeldElsewhereRefusesUntilReleased) {
  fs::create_directories(app_);
  auto holder = testing::ChildProcess::start(testing::testHelperBinary,
                                             {.arguments = {"hold-lock", app(id + ".lock")}});
  ASSERT_TRUE(holder.ok()) << holder.error().message();
  ASSERT_EQ(holder.value().readLine(), "locked");

  EXPECT_EQ(ask(valid()), beingSaved);
  EXPECT_EQ(folderEntries(app_), Names{id + ".lock"});
  EXPECT_EQ(folderEntries(chat_), Names{});

  ASSERT_FALSE(holder.value().send("release\n"));
  ASSERT_EQ(holder.value().readLine(), "released");
  EXPECT_EQ(ask(valid()), saved);
  EXPECT_EQ(folderEntries(chat_), Names{filename});
  EXPECT_EQ(holder.value().finish().exitCode, 0);
}

// A save of the job that is still running holds the lock far longer than any moment: a second
// save waits it out, is refused, and the first completes.
TEST_F(TelegramStagingSave, ASecondSaveWhileTheFirstRunsIsRefusedOnceItHasWaited) {
  // The first save, held up for 4 s as it links the staging file into place.
  auto stalled = testing::tamperingLauncher({"link,linkat:delay_enter=4000000"});
  if (stalled.empty()) GTEST_SKIP() << "strace cannot trace here";
  stalled.insert(stalled.end(), {"-P", stagingFile_});
  testing::ProcessOptions options;
  options.arguments.assign(stalled.begin() + 1, stalled.end());
  options.arguments.push_back(testing::hostBinary);
  options.arguments.push_back(std::string(allowedOrigins[0]));
  options.environment = testing::environmentWith({{"HOME", home_.path()}});
  auto first = testing::ChildProcess::start(stalled.front(), options);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_FALSE(first.value().send(testing::frame(bodyOf(valid()))));
  ASSERT_TRUE(testing::waitForLockHolder(app(id + ".lock"), std::chrono::seconds(20)));

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(valid()), beingSaved);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, momentaryLockWait) << "refused at once";

  const auto firstEnd = first.value().finish();
  EXPECT_EQ(firstEnd.exitCode, 0);
  EXPECT_EQ(firstEnd.out, testing::frame(saved));
  EXPECT_EQ(folderEntries(chat_), Names{filename});
  EXPECT_EQ(readText(placed_), video_);
  EXPECT_EQ(readText(app(id + ".status")), doneRecord(placed_, false));
  EXPECT_EQ(folderEntries(app_), (Names{id + ".directory", id + ".lock", id + ".status"}));
}

TEST_F(TelegramStagingSave, AStagingFolderThatIsNotARealFolderIsRefused) {
  // Each case has a staging folder of its own, below a folder named after it.
  fs::create_directories(home_ / "file");
  writeText(home_ / "file/Tavolin-Telegram", "");
  fs::create_directories(home_ / "link");
  fs::create_directory_symlink(stagingFolder_, home_ / "link/Tavolin-Telegram");
  for (const char* place : {"missing", "file", "link"}) {
    Request r = valid();
    r.Source = home_ / place + "/Tavolin-Telegram/" + id + ".mp4";
    EXPECT_EQ(ask(r), folderInaccessible) << place;
    EXPECT_FALSE(hasJobRecord()) << place;
  }
  EXPECT_EQ(folderEntries(chat_), Names{});
}

TEST_F(TelegramStagingSave, AStagingFileThatIsNotCompleteAndRegularIsRefusedUntilItIs) {
  const std::string missing = home_ / "missing/Tavolin-Telegram",
                    folder = home_ / "folder/Tavolin-Telegram",
                    link = home_ / "link/Tavolin-Telegram", fifo = home_ / "fifo/Tavolin-Telegram",
                    longer = home_ / "longer/Tavolin-Telegram",
                    shorter = home_ / "shorter/Tavolin-Telegram";
  for (const auto& f : {missing, folder, link, fifo, longer, shorter}) fs::create_directories(f);
  fs::create_directory(folder + "/" + id + ".mp4");
  fs::create_symlink(stagingFile_, link + "/" + id + ".mp4");
  ASSERT_EQ(::mkfifo((fifo + "/" + id + ".mp4").c_str(), 0600), 0);
  stage(longer + "/" + id + ".mp4", video_ + "x");
  writeText(shorter + "/" + id + ".mp4", video_.substr(1));

  for (const auto& f : {missing, folder, link, fifo, longer, shorter}) {
    Request r = valid();
    r.Source = f + "/" + id + ".mp4";
    EXPECT_EQ(ask(r), fileIncomplete) << f;
    EXPECT_FALSE(hasJobRecord()) << f;
  }
  EXPECT_EQ(folderEntries(chat_), Names{}) << "the folders are made before the staging checks";

  // The browser finishes writing: the same request now succeeds.
  Request r = valid();
  r.Source = shorter + "/" + id + ".mp4";
  stage(r.Source, video_);
  EXPECT_EQ(ask(r), saved);
  EXPECT_EQ(readText(placed_), video_);
}

TEST_F(TelegramStagingSave, ADestinationFileThatCannotBeWrittenGivesTheSystemsError) {
  fs::create_directories(app(id + ".directory"));
  EXPECT_EQ(ask(valid()), errorReply("rename " + app(id + ".directory") + ": Is a directory"));
  EXPECT_FALSE(fs::exists(app(id + ".status")));
  EXPECT_EQ(folderEntries(chat_), Names{});
}

TEST_F(TelegramStagingSave, AStatusFileThatCannotBeWrittenTakesThePlacedFileAway) {
  fs::create_directories(app(id + ".status"));
  EXPECT_EQ(ask(valid()), errorReply("rename " + app(id + ".status") + ": Is a directory"));
  EXPECT_EQ(folderEntries(chat_), Names{});
  EXPECT_EQ(readText(app(id + ".directory")), chat_);
  EXPECT_EQ(statusOf(stagingFile_).st_nlink, 1u);
}

TEST_F(TelegramStagingSave, ATakenNameGetsTheFirstFreeNumberedVariant) {
  fs::create_directories(chat_);
  writeText(placed_, "older");
  writeText(chat_ + "/clip_20240131-123456 (2).mp4", "older");
  const std::string variant = chat_ + "/clip_20240131-123456 (3).mp4";

  EXPECT_EQ(ask(valid()), saved);
  EXPECT_EQ(readText(variant), video_);
  EXPECT_EQ(readText(placed_), "older");
  EXPECT_EQ(readText(app(id + ".status")), doneRecord(variant, false));
  EXPECT_EQ(ask(valid()), saved) << "the recorded variant is the placed file";
}

TEST_F(TelegramStagingSave, AStagingFolderOnAnotherFileSystemIsCopiedFrom) {
  OtherVolume volume(home_.path());
  if (volume.path().empty()) GTEST_SKIP() << "no second file system";
  const Request r = stagedOn(volume, video_);
  staged_.push_back({r.Source, video_, statusOf(r.Source)});

  {
    testing::ScopedUmask mask(022);
    EXPECT_EQ(ask(r), saved);
  }
  EXPECT_EQ(readText(placed_), video_);
  EXPECT_FALSE(sameFile(placed_, r.Source));
  EXPECT_EQ(testing::permissionBits(placed_), 0600u);
  EXPECT_EQ(reported(), doneRecord(placed_, true));
  staged_.pop_back();  // checked here: the volume goes before TearDown
  EXPECT_EQ(readText(r.Source), video_);
  EXPECT_EQ(statusOf(r.Source).st_nlink, 1u);
}

// On a drive without hard links that cannot rename without replacing either (exFAT on macOS),
// the staging file, which is the browser's, is copied once into a hidden file, flushed, and
// renamed over an empty file created exclusively under the user's name.
TEST_F(TelegramStagingSave, WithoutHardLinksTheStagingFileIsCopiedOnceAndFlushedBeforeItIsNamed) {
  TempDir traces;
  const std::string log = traces / "calls";
  const auto launcher = testing::tamperingTracingLauncher(
      {"link,linkat:error=EPERM", "renameat2:error=EINVAL"},
      "rename,renameat,openat,write,pwrite64,fsync,fdatasync", log);
  if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
  {
    testing::ScopedUmask mask(022);
    EXPECT_EQ(askHost(home_.path(), bodyOf(valid()), {}, testing::hostBinary, launcher).reply,
              saved);
  }
  EXPECT_EQ(folderEntries(chat_), Names{filename});
  EXPECT_EQ(readText(placed_), video_);
  EXPECT_FALSE(sameFile(placed_, stagingFile_));
  EXPECT_EQ(testing::permissionBits(placed_), 0600u);
  EXPECT_EQ(readText(app(id + ".status")), doneRecord(placed_, false));

  // Each line is "PID  call(arguments) = result", a descriptor shown as "3</its/path>".
  const std::string inChat = "<" + chat_ + "/";
  std::int64_t written = 0;
  std::string hidden;
  int flushedAt = -1, claimedAt = -1, renamedAt = -1, lineNumber = 0;
  std::istringstream lines(readText(log));
  for (std::string line; std::getline(lines, line); ++lineNumber) {
    const auto call = line.find_first_not_of(' ', line.find_first_not_of("0123456789"));
    const auto result = line.rfind(" = ");
    if (call == std::string::npos || result == std::string::npos) continue;
    auto is = [&](std::string_view name) { return line.compare(call, name.size(), name) == 0; };
    const bool onChat = line.find(inChat) != std::string::npos;
    if ((is("write(") || is("pwrite64(")) && onChat)
      written += std::atoll(line.c_str() + result + 3);
    if ((is("fsync(") || is("fdatasync(")) && onChat) {
      const auto start = line.find(inChat) + 1;
      hidden = line.substr(start, line.find('>', start) - start);
      flushedAt = lineNumber;
    }
    if (is("openat(") && line.find("\"" + placed_ + "\"") != std::string::npos &&
        line.find("O_CREAT|O_EXCL") != std::string::npos)
      claimedAt = lineNumber;
    if (is("rename") && !hidden.empty() && line.ends_with(" = 0") &&
        line.find("\"" + hidden + "\", ") != std::string::npos &&
        line.find("\"" + placed_ + "\"") != std::string::npos)
      renamedAt = lineNumber;
  }
  EXPECT_EQ(written, static_cast<std::int64_t>(video_.size())) << "one copy";
  EXPECT_TRUE(fs::path(hidden).filename().string().starts_with(".tavolin-")) << hidden;
  EXPECT_GE(flushedAt, 0) << "the hidden copy is flushed";
  EXPECT_GT(claimedAt, flushedAt) << "the name is claimed exclusively once the copy is whole";
  EXPECT_GT(renamedAt, claimedAt) << "the copy replaces the placeholder";
}

TEST_F(TelegramStagingSave, AHostKilledInTheMiddleOfACopyLeavesNoFileUnderTheUsersName) {
  OtherVolume volume(home_.path());
  if (volume.path().empty()) GTEST_SKIP() << "no second file system";
  const std::string large(3 << 20, 'v');
  const Request r = stagedOn(volume, large);

  // The copy goes a megabyte per write. Which of the host's writes copies the second megabyte
  // is found by a run into another home that only traces (a build with sanitizers makes writes
  // of its own); the host is then killed at that write, with one megabyte of the copy written.
  TempDir other;
  const std::string log = other / "writes";
  const auto traced = testing::tracingLauncher("write", log);
  if (traced.empty()) GTEST_SKIP() << "strace cannot trace here";
  Request elsewhere = r;
  elsewhere.Directory = other / "Movies";
  fs::create_directory(elsewhere.Directory);
  ASSERT_EQ(askHost(other.path(), bodyOf(elsewhere), {}, testing::hostBinary, traced).reply, saved);
  int writes = 0, megabytes = 0, secondMegabyte = 0;
  std::istringstream lines(readText(log));
  for (std::string line; secondMegabyte == 0 && std::getline(lines, line);) {
    if (line.find(" write(") == std::string::npos) continue;
    ++writes;
    if (line.ends_with(", 1048576) = 1048576") && ++megabytes == 2) secondMegabyte = writes;
  }
  ASSERT_GT(secondMegabyte, 0) << readText(log);
  const auto killedInTheCopy =
      testing::tamperingLauncher({"write:signal=KILL:when=" + std::to_string(secondMegabyte)});

  const auto killed = askHost(home_.path(), bodyOf(r), {}, testing::hostBinary, killedInTheCopy);
  EXPECT_EQ(killed.reply, "");
  EXPECT_FALSE(fs::exists(app(id + ".status")));
  // Only the hidden copy, cut short, is in the chat folder.
  const Names left = folderEntries(chat_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".tavolin-")) << left[0];
  EXPECT_EQ(fs::file_size(chat_ + "/" + left[0]), 1u << 20);

  // Asked again, the save completes: the lock died with the host and nothing was recorded.
  EXPECT_EQ(ask(r), saved);
  EXPECT_EQ(readText(placed_), large);
  EXPECT_EQ(readText(r.Source), large);
}

TEST_F(TelegramStagingSave, AFailedCopyGivesThePlacementsMessage) {
  OtherVolume volume(home_.path());
  if (volume.path().empty()) GTEST_SKIP() << "no second file system";
  const Request r = stagedOn(volume, video_);

  {
    testing::FileSizeLimit limit(4096);  // inherited by the host: the copy stops short
    EXPECT_EQ(ask(r), errorReply("Could not save the complete video."));
  }
  EXPECT_EQ(folderEntries(chat_), Names{});
  EXPECT_EQ(readText(app(id + ".directory")), chat_);
  EXPECT_FALSE(fs::exists(app(id + ".status")));
  EXPECT_EQ(readText(r.Source), video_);
}

}  // namespace
}  // namespace tavolin
