// A Telegram save killed on entering each of its system calls in turn, then asked again as the
// browser does after a host that gave no answer: the repeat must end with exactly one video in
// the chat folder, recorded as the job's file, never a second copy of it under a numbered name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allowed_origins.h"
#include "base/base64.h"
#include "base/folders.h"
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
using testing::folderEntries;
using testing::readText;
using testing::TempDir;
using testing::writeText;

const std::string jobID = "0123456789abcdef0123456789abcdef";
const std::string chatName = "Chat_-100123";
const std::string fileName = "clip_20240131-123456.mp4";
const std::string saved = R"({"id":")" + jobID + "\"}";
const std::string recorded = R"({"error":"This Telegram download has already been recorded."})";

std::string videoBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 7;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// ".tavolin-<ID>-" and six letters or digits, then ".partial" or ".copy".
bool isHiddenJobFile(const std::string& name) {
  const std::string prefix = ".tavolin-" + jobID + "-";
  if (!name.starts_with(prefix)) return false;
  const std::string rest = name.substr(prefix.size());
  if (rest.size() < 6) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (std::isalnum(static_cast<unsigned char>(rest[i])) == 0) return false;
  const std::string suffix = rest.substr(6);
  return suffix == ".partial" || suffix == ".copy";
}

// One save's world: a home with its destination, and a staging file where the save needs one.
struct World {
  explicit World(const std::string& stagingParent) {
    fs::create_directories(movies);
    if (!stagingParent.empty()) {
      staging = stagingParent + "/Tavolin-Telegram";
      fs::create_directories(staging);
    }
  }
  std::string app(const std::string& name) const { return appFolder + "/" + name; }

  TempDir home;
  const std::string movies = home / "Movies";
  const std::string chat = movies + "/Telegram/" + chatName;
  const std::string placed = chat + "/" + fileName;
  const std::string appFolder = applicationFolderOf(home.path());
  std::string staging;
};

// How one of the two saves is asked for.
class Save {
 public:
  virtual ~Save() = default;
  // A fresh world for one run.
  virtual std::unique_ptr<World> makeWorld() = 0;
  // Asks the host (started by launcher when given) for the save of video; returns its final
  // answer, "" when it gave none.
  virtual std::string ask(const World& world, const std::string& video,
                          const std::vector<std::string>& launcher) = 0;
  // What the repeat answers when the killed run had already recorded the job.
  virtual std::string answerOnceRecorded() const = 0;
};

class StagingSave : public Save {
 public:
  // Staging files below stagingRoot, or in each world's home when it is empty.
  explicit StagingSave(std::string stagingRoot) : stagingRoot_(std::move(stagingRoot)) {}

  std::unique_ptr<World> makeWorld() override {
    if (stagingRoot_.empty()) {
      auto world = std::make_unique<World>("");
      world->staging = world->home / "Downloads/Tavolin-Telegram";
      fs::create_directories(world->staging);
      return world;
    }
    // Each world's staging folder is below a folder of its own on the other volume.
    const std::string parent = stagingRoot_ + "/" + std::to_string(++worlds_);
    fs::remove_all(stagingRoot_ + "/" + std::to_string(worlds_ - 1));
    return std::make_unique<World>(parent);
  }

  std::string ask(const World& world, const std::string& video,
                  const std::vector<std::string>& launcher) override {
    const std::string source = world.staging + "/" + jobID + ".mp4";
    if (!fs::exists(source)) writeText(source, video);
    const std::string body = R"({"action":"saveTelegramDownload","ID":")" + jobID +
                             R"(","Source":")" + source + R"(","Directory":")" + world.movies +
                             R"(","Folder":")" + chatName + R"(","Filename":")" + fileName +
                             R"(","TotalBytes":)" + std::to_string(video.size()) + "}";
    return testing::askHost(world.home.path(), body, {}, testing::hostBinary, launcher).reply;
  }

  std::string answerOnceRecorded() const override { return saved; }

 private:
  std::string stagingRoot_;
  int worlds_ = 0;
};

// The streamed receive, spoken to as the browser does; a host that dies on the way ends the
// exchange.
class StreamedReceive : public Save {
 public:
  std::unique_ptr<World> makeWorld() override { return std::make_unique<World>(""); }

  std::string ask(const World& world, const std::string& video,
                  const std::vector<std::string>& launcher) override {
    testing::ProcessOptions options;
    std::string program = testing::hostBinary;
    if (!launcher.empty()) {
      program = launcher.front();
      options.arguments.assign(launcher.begin() + 1, launcher.end());
      options.arguments.push_back(testing::hostBinary);
    }
    options.arguments.push_back(std::string(allowedOrigins[0]));
    options.environment = testing::environmentWith({{"HOME", world.home.path()}});
    auto started = testing::ChildProcess::start(program, options);
    if (!started.ok()) {
      ADD_FAILURE() << started.error().message();
      return "";
    }
    testing::ChildProcess& host = started.value();
    auto exchange = [&](const std::string& body) {
      (void)host.send(testing::frame(body));
      const std::string header = host.readBytes(4);
      if (header.size() < 4) return std::string();
      std::uint32_t length = 0;
      std::memcpy(&length, header.data(), 4);
      return host.readBytes(length);
    };
    const std::string request = R"({"Action":"receiveTelegramDownload","ID":")" + jobID +
                                R"(","Directory":")" + world.movies + R"(","Folder":")" + chatName +
                                R"(","Filename":")" + fileName + R"(","TotalBytes":)" +
                                std::to_string(video.size()) + "}";
    std::string answer = exchange(request);
    if (answer == R"({"ready":true})") {
      answer = exchange(R"({"Chunk":")" + encodeBase64(video) + R"("})");
      if (answer == R"({"ok":true})") answer = exchange(R"({"Finish":true})");
    }
    host.finish();
    return answer;
  }

  std::string answerOnceRecorded() const override { return recorded; }
};

// The calls the host makes in a save, in order, each with its count so far: "openat", 3 is the
// host's third openat. Found by a traced run in a world of its own.
std::vector<std::pair<std::string, int>> callsOfASave(Save& save, const std::string& video) {
  TempDir traces;
  const std::string log = traces / "calls";
  const auto traced = testing::tracingLauncher("all", log);
  if (traced.empty()) return {};
  const auto world = save.makeWorld();
  EXPECT_EQ(save.ask(*world, video, traced), saved) << "the traced run";
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> counts;
  std::istringstream lines(readText(log));
  for (std::string line; std::getline(lines, line);) {
    // "PID  name(arguments) = result"
    std::size_t start = line.find_first_not_of("0123456789");
    if (start == std::string::npos) continue;
    start = line.find_first_not_of(' ', start);
    if (start == std::string::npos) continue;
    std::size_t end = start;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_'))
      ++end;
    if (end == start || end >= line.size() || line[end] != '(') continue;
    const std::string name = line.substr(start, end - start);
    calls.emplace_back(name, ++counts[name]);
  }
  return calls;
}

// What is wrong after the repeat of a save of video, "" when nothing is.
std::string problemsAfterTheRepeat(const World& world, const std::string& video,
                                   const std::string& answer, const std::string& expectedAnswer) {
  std::string problems;
  auto problem = [&](const std::string& text) {
    problems += (problems.empty() ? "" : "; ") + text;
  };
  if (answer != expectedAnswer) problem("answered " + answer);
  std::vector<std::string> visible;
  for (const auto& name : folderEntries(world.chat)) {
    if (!name.starts_with(".")) {
      visible.push_back(name);
    } else if (!isHiddenJobFile(name) || answer == saved) {
      // A repeat that saves takes away what the killed run left; one refused as already
      // recorded leaves it to the next job in the folder.
      problem("hidden entry " + name);
    }
  }
  if (visible != std::vector<std::string>{fileName}) {
    std::string names;
    for (const auto& name : visible) names += " \"" + name + "\"";
    problem("chat folder holds" + (names.empty() ? std::string(" nothing") : names));
  }
  const std::string status = R"({"state":"done","files":[")" + world.placed +
                             R"("],"filesExist":false,"totalBytes":)" +
                             std::to_string(video.size()) + R"(,"progress":100})";
  if (readText(world.app(jobID + ".status")) != status)
    problem("status " + readText(world.app(jobID + ".status")));
  if (readText(world.app(jobID + ".directory")) != world.chat) problem("destination file");
  if (readText(world.placed) != video) problem("the placed file's content differs");
  if (fs::exists(world.app(jobID + ".intent"))) problem("the intent record is left");
  return problems;
}

// Kills the host on entering each of its calls in a save, one run for each, and repeats the
// save after every run.
void sweep(Save& save, const std::string& video) {
  const auto calls = callsOfASave(save, video);
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_GT(calls.size(), 50u) << "the traced run shows the host's calls";

  std::vector<std::string> failures;
  for (const auto& [call, count] : calls) {
    const std::string at = call + ":" + std::to_string(count);
    const auto world = save.makeWorld();
    (void)save.ask(
        *world, video,
        testing::tamperingLauncher({call + ":signal=KILL:when=" + std::to_string(count)}));
    const bool recordedBefore = fs::exists(world->app(jobID + ".status"));
    const std::string answer = save.ask(*world, video, {});
    const std::string problems = problemsAfterTheRepeat(
        *world, video, answer, recordedBefore ? save.answerOnceRecorded() : saved);
    if (!problems.empty()) failures.push_back("killed at " + at + ": " + problems);
  }
  std::string report;
  for (const auto& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << calls.size()
                                << " repeats went wrong:" << report;
}

// The state a save killed after placing its video leaves: the video under a name of the chat
// folder, no status, and the intent record naming the folder, the name asked for and the video.
// With deviceShift the record names another device than the video's, with its inode and size.
void leaveAnEarlierPlacement(const World& world, const std::string& path, const std::string& video,
                             const std::string& folder, std::int64_t deviceShift = 0) {
  fs::create_directories(fs::path(path).parent_path());
  fs::create_directories(world.appFolder);
  writeText(path, video);
  const struct stat file = testing::statusOf(path);
  const std::int64_t device = static_cast<std::int64_t>(file.st_dev) + deviceShift;
  writeText(world.app(jobID + ".intent"), R"({"folder":")" + folder + R"(","name":")" + fileName +
                                              R"(","device":)" + std::to_string(device) +
                                              R"(,"inode":)" + std::to_string(file.st_ino) +
                                              R"(,"size":)" + std::to_string(file.st_size) + "}");
}

TEST(TelegramRepeatAfterACrash, OnlyTheEarlierVideoItselfIsAdopted) {
  const std::string video = videoBytes(1000);
  const std::string variant = "clip_20240131-123456 (2).mp4";
  struct Case {
    std::string what;
    bool inOtherFolder;  // the earlier video and its intent in another chat folder
    bool changedSince;   // the earlier video one byte longer since
    bool otherDevice;    // the record names another device, with the video's inode and size
    std::string placedAs;
    bool adopted;
  } cases[] = {
      {"under a numbered variant", false, false, false, variant, true},
      {"in another chat folder", true, false, false, variant, false},
      {"of another size now", false, true, false, "clip_20240131-123456 (3).mp4", false},
      {"recorded on another device", false, false, true, "clip_20240131-123456 (3).mp4", false},
  };
  StagingSave staging("");
  StreamedReceive receive;
  for (Save* save : {static_cast<Save*>(&staging), static_cast<Save*>(&receive)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (save == &receive ? ", streamed" : ", staged"));
      const auto world = save->makeWorld();
      const std::string folder =
          c.inOtherFolder ? world->movies + "/Telegram/Other_-100" : world->chat;
      fs::create_directories(world->chat);
      writeText(world->placed, "someone else's");
      const std::string earlier = folder + "/" + (c.inOtherFolder ? fileName : variant);
      leaveAnEarlierPlacement(*world, earlier, video, folder, c.otherDevice ? 1 : 0);
      if (c.changedSince) writeText(earlier, video + "x");
      const ino_t earlierFile = testing::statusOf(earlier).st_ino;

      EXPECT_EQ(save->ask(*world, video, {}), saved);
      const std::string placed = world->chat + "/" + c.placedAs;
      EXPECT_EQ(readText(world->app(jobID + ".status")),
                R"({"state":"done","files":[")" + placed +
                    R"("],"filesExist":false,"totalBytes":1000,"progress":100})");
      EXPECT_TRUE(readText(placed) == video);
      EXPECT_EQ(testing::statusOf(placed).st_ino == earlierFile, c.adopted);
      EXPECT_EQ(readText(world->placed), "someone else's");
      EXPECT_TRUE(fs::exists(earlier)) << "nothing of the earlier save is removed";
      EXPECT_FALSE(fs::exists(world->app(jobID + ".intent")));
    }
  }
}

// A receive that ends before its video is whole keeps the earlier video's identity in the intent
// record, so the next repeat still finds it.
TEST(TelegramRepeatAfterACrash, AReceiveCutShortKeepsTheEarlierVideoFindable) {
  const std::string video = videoBytes(1000);
  StreamedReceive receive;
  const auto world = receive.makeWorld();
  leaveAnEarlierPlacement(*world, world->placed, video, world->chat);
  const std::string intent = readText(world->app(jobID + ".intent"));
  {
    // Cut short after the first chunk: the browser goes away.
    testing::ProcessOptions options;
    options.arguments = {std::string(allowedOrigins[0])};
    options.environment = testing::environmentWith({{"HOME", world->home.path()}});
    auto host = testing::ChildProcess::start(testing::hostBinary, options);
    ASSERT_TRUE(host.ok());
    const std::string request = R"({"Action":"receiveTelegramDownload","ID":")" + jobID +
                                R"(","Directory":")" + world->movies + R"(","Folder":")" +
                                chatName + R"(","Filename":")" + fileName +
                                R"(","TotalBytes":1000})";
    ASSERT_FALSE(host.value().send(testing::frame(request)));
    EXPECT_EQ(host.value().finish().exitCode, 0);
  }
  EXPECT_EQ(readText(world->app(jobID + ".intent")), intent);
  EXPECT_EQ(receive.ask(*world, video, {}), saved);
  EXPECT_EQ(folderEntries(world->chat), std::vector<std::string>{fileName});
  EXPECT_FALSE(fs::exists(world->app(jobID + ".intent")));
}

// The next job to save into the chat folder removes what the job's earlier try left there and
// holds the job's lock while it does; a repeat of the job that comes in that moment waits for the
// lock instead of answering that the file is already being saved.
TEST(TelegramRepeatAfterACrash, ARepeatWaitsForAReclaimThatHoldsItsLock) {
  const std::string video = videoBytes(1000);
  const std::string otherID = "fedcba9876543210fedcba9876543210";
  const std::string otherName = "other_20240131-654321.mp4";
  StagingSave staging("");
  StreamedReceive receive;
  for (Save* save : {static_cast<Save*>(&staging), static_cast<Save*>(&receive)}) {
    SCOPED_TRACE(save == &receive ? "streamed" : "staged");
    const auto world = save->makeWorld();
    // The earlier try died: its lock is free, its partial file still in the chat folder.
    fs::create_directories(world->chat);
    fs::create_directories(world->appFolder);
    const std::string lock = world->app(jobID + ".lock");
    writeText(lock, "");
    const std::string leftover = world->chat + "/.tavolin-" + jobID + "-Ab12Cd.partial";
    writeText(leftover, video.substr(0, 600));

    // The other job's staging save, held up for 800 ms in the removal of that partial file.
    auto stalled = testing::tamperingLauncher({"unlink,unlinkat:delay_enter=800000"});
    if (stalled.empty()) GTEST_SKIP() << "strace cannot trace here";
    stalled.insert(stalled.end(), {"-P", leftover});
    const std::string staged = world->home / ("Downloads/Tavolin-Telegram/" + otherID + ".mp4");
    fs::create_directories(fs::path(staged).parent_path());
    writeText(staged, video);
    testing::ProcessOptions options;
    options.arguments.assign(stalled.begin() + 1, stalled.end());
    options.arguments.push_back(testing::hostBinary);
    options.arguments.push_back(std::string(allowedOrigins[0]));
    options.environment = testing::environmentWith({{"HOME", world->home.path()}});
    auto other = testing::ChildProcess::start(stalled.front(), options);
    ASSERT_TRUE(other.ok()) << other.error().message();
    ASSERT_FALSE(other.value().send(
        testing::frame(R"({"action":"saveTelegramDownload","ID":")" + otherID + R"(","Source":")" +
                       staged + R"(","Directory":")" + world->movies + R"(","Folder":")" +
                       chatName + R"(","Filename":")" + otherName + R"(","TotalBytes":1000})")));
    ASSERT_TRUE(testing::waitForLockHolder(lock, std::chrono::seconds(20)))
        << "the other save takes the job's lock to remove its partial file";

    // The repeat, its lock calls traced: it meets the lock held and saves once it is let go.
    TempDir traces;
    const std::string log = traces / "flock";
    const auto traced = testing::tamperingTracingLauncher({}, "flock", log);
    EXPECT_EQ(save->ask(*world, video, traced), saved);
    const auto otherEnd = other.value().finish();
    EXPECT_EQ(otherEnd.exitCode, 0);
    EXPECT_EQ(otherEnd.out, testing::frame(R"({"id":")" + otherID + "\"}"));

    std::istringstream lines(readText(log));
    int refused = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("flock(") != std::string::npos &&
          line.find("<" + lock + ">") != std::string::npos &&
          line.find(" = -1 EAGAIN") != std::string::npos)
        ++refused;
    }
    EXPECT_GT(refused, 0) << "the repeat came while the lock was held:\n" << readText(log);
    EXPECT_EQ(folderEntries(world->chat), (std::vector<std::string>{fileName, otherName}));
    EXPECT_TRUE(readText(world->placed) == video);
    EXPECT_EQ(readText(world->app(jobID + ".status")),
              R"({"state":"done","files":[")" + world->placed +
                  R"("],"filesExist":false,"totalBytes":1000,"progress":100})");
    EXPECT_FALSE(fs::exists(world->app(jobID + ".intent")));
  }
}

TEST(TelegramRepeatAfterACrash, StagingSaveOnOneFileSystem) {
  StagingSave save("");
  sweep(save, videoBytes(64 * 1024));
}

TEST(TelegramRepeatAfterACrash, StagingSaveFromAnotherFileSystem) {
  TempDir near;
  testing::OtherVolume volume(near.path());
  if (volume.path().empty()) GTEST_SKIP() << "no second file system";
  StagingSave save(volume.path());
  sweep(save, videoBytes(64 * 1024));
}

TEST(TelegramRepeatAfterACrash, StreamedReceive) {
  StreamedReceive save;
  sweep(save, videoBytes(1000));
}

}  // namespace
}  // namespace tavolin
