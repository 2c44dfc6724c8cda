// What dead Telegram saves leave in a chat folder, through the built executables: a streamed
// receive killed halfway leaves its partial file, a staging save killed while copying its hidden
// copy. The doctor counts them, tavolin-nm clean removes them, and so does the next save into
// the same chat folder; a save whose lock is held keeps its files.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "allowed_origins.h"
#include "base/base64.h"
#include "base/folders.h"
#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::frame;
using testing::writeText;

constexpr std::size_t fullChunk = 524288;
const std::string chatName = "Some Chat_-100";
const std::string killedID = "0123456789abcdef0123456789abcdef";
const std::string nextID = "fedcba9876543210fedcba9876543210";
const std::string copyID = "11111111111111111111111111111111";
const std::string liveID = "22222222222222222222222222222222";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The host in host mode, spoken to as the browser does.
class Browser {
 public:
  explicit Browser(const std::string& home) {
    testing::ProcessOptions options;
    options.arguments = {std::string(allowedOrigins[0])};
    options.environment = testing::environmentWith({{"HOME", home}});
    auto started = testing::ChildProcess::start(testing::hostBinary, options);
    if (!started.ok()) {
      ADD_FAILURE() << started.error().message();
      return;
    }
    host_ = std::move(started.value());
  }

  pid_t pid() const { return host_.pid(); }
  void send(std::string_view body) { EXPECT_FALSE(host_.send(frame(body))); }
  std::string answer() {
    const std::string header = host_.readBytes(4);
    if (header.size() < 4) return "";
    std::uint32_t length = 0;
    std::memcpy(&length, header.data(), 4);
    return host_.readBytes(length);
  }
  std::string ask(std::string_view body) {
    send(body);
    return answer();
  }
  testing::ProcessResult end() { return host_.finish(); }

 private:
  testing::ChildProcess host_;
};

std::string receiveRequest(const std::string& id, const std::string& directory,
                           std::int64_t totalBytes) {
  return R"({"Action":"receiveTelegramDownload","ID":")" + id + R"(","Directory":")" + directory +
         R"(","Folder":")" + chatName + R"(","Filename":"chat_20240501-1234.mp4","TotalBytes":)" +
         std::to_string(totalBytes) + "}";
}

std::string chunkFrame(std::string_view bytes) {
  return R"({"Chunk":")" + encodeBase64(bytes) + R"(","Abort":false,"Finish":false})";
}

class DeadSaves : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(downloads_); }

  // A receive of three chunks' worth, killed after a random number of chunks, at a random
  // instant: after an answer, or while the host writes a chunk.
  void killReceive(std::mt19937& random) {
    Browser browser(home_.path());
    ASSERT_EQ(browser.ask(receiveRequest(killedID, downloads_, 3 * fullChunk)),
              R"({"ready":true})");
    const std::string chunk(fullChunk, 'v');
    const auto answered = random() % 3;
    for (std::uint_fast32_t i = 0; i < answered; ++i)
      ASSERT_EQ(browser.ask(chunkFrame(chunk)), R"({"ok":true})");
    if (random() % 2 == 0) {
      browser.send(chunkFrame(chunk));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }
    ASSERT_EQ(::kill(browser.pid(), SIGKILL), 0);
    EXPECT_EQ(browser.end().signal, SIGKILL);
  }

  // The names in the chat folder that carry id.
  std::vector<std::string> hiddenOf(const std::string& id) const {
    std::vector<std::string> found;
    for (const auto& name : folderEntries(chat_))
      if (has(name, id)) found.push_back(name);
    return found;
  }

  // The doctor's check of what jobs left behind: its status line and, without their indent, the
  // lines under it.
  std::string doctorsLine() const {
    const auto run = testing::runNm(home_.path(), {"doctor"});
    std::string found;
    for (const auto& line : testing::linesOf(run.out)) {
      if (!found.empty() && line.starts_with("   "))
        found.append("\n").append(line.substr(line.find_first_not_of(' ')));
      else if (!found.empty())
        return found;
      else if (has(line, "job files left behind: "))
        found = line;
    }
    if (found.empty()) ADD_FAILURE() << run.out;
    return found;
  }

  testing::TempDir home_;
  const std::string downloads_ = home_ / "Downloads";
  const std::string chat_ = downloads_ + "/Telegram/" + chatName;
  const std::string app_ = applicationFolderOf(home_.path());
};

// A receive killed halfway has written nothing but its intent record, which names the chat
// folder: enough for the doctor and clean to find its partial file.
TEST_F(DeadSaves, AKilledReceiveIsFoundByTheDoctorAndRemovedByClean) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  killReceive(random);
  const auto left = hiddenOf(killedID);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with(".partial")) << left[0];
  const std::string partial = chat_ + "/" + left[0];
  const auto bytes = fs::file_size(partial);
  EXPECT_FALSE(fs::exists(app_ + "/" + killedID + ".directory"));

  const std::string line = doctorsLine();
  EXPECT_TRUE(line.starts_with("problem  job files left behind: 1 partial file (")) << line;
  EXPECT_TRUE(has(line,
                  "\nmend: the work folders, partial files and unfinished copies of jobs that "
                  "are over are removed when you run this in Terminal:\ntavolin-nm clean"))
      << line;

  const std::string size = bytes == 0               ? "0 B"
                           : bytes == fullChunk     ? "512.0 KiB"
                           : bytes == 2 * fullChunk ? "1.0 MiB"
                                                    : "1.5 MiB";
  auto clean = testing::runNm(home_.path(), {"clean"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "tavolin-nm clean: " + app_ + "\nremoved partial file " + partial + " (" +
                           size + ")\nremoved 1 leftover, " + size + "\n");
  EXPECT_EQ(folderEntries(chat_), std::vector<std::string>{});
  EXPECT_TRUE(has(doctorsLine(), "ok       job files left behind: none")) << doctorsLine();

  clean = testing::runNm(home_.path(), {"clean"});
  EXPECT_EQ(clean.out, "tavolin-nm clean: " + app_ +
                           "\nnothing to remove: no job that is over left anything behind\n");
}

// The next save into the same chat folder removes what dead saves left there: a killed
// receive's partial file and a killed copy's hidden file, but not a live save's.
TEST_F(DeadSaves, TheNextSaveIntoTheChatFolderReclaimsWhatDeadSavesLeft) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const char* next : {"receive", "staging save"}) {
    SCOPED_TRACE(next);
    fs::remove_all(downloads_);
    fs::remove_all(app_);
    fs::create_directories(downloads_);
    killReceive(random);
    ASSERT_EQ(hiddenOf(killedID).size(), 1u);
    // A staging save killed while it copied across volumes, and a save that is still running.
    writeText(chat_ + "/.tavolin-" + copyID + "-Ab12Cd.copy", std::string(1000, 'c'));
    writeText(chat_ + "/.tavolin-" + liveID + "-Zz9Yy8.copy", "live");
    auto holder = testing::ChildProcess::start(
        TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", app_ + "/" + liveID + ".lock"}});
    ASSERT_TRUE(holder.ok());
    ASSERT_EQ(holder.value().readLine(), "locked");

    const std::string video(1000, 'n');
    if (std::string(next) == "receive") {
      Browser browser(home_.path());
      ASSERT_EQ(browser.ask(receiveRequest(nextID, downloads_, 1000)), R"({"ready":true})");
      EXPECT_EQ(browser.ask(chunkFrame(video)), R"({"ok":true})");
      EXPECT_EQ(browser.ask(R"({"Finish":true})"), R"({"id":")" + nextID + "\"}");
      EXPECT_EQ(browser.end().exitCode, 0);  // its own partial file is gone once it has ended
    } else {
      const std::string staging = downloads_ + "/Tavolin-Telegram";
      fs::create_directories(staging);
      writeText(staging + "/" + nextID + ".mp4", video);
      const auto answer = testing::askHost(
          home_.path(), R"({"Action":"saveTelegramDownload","ID":")" + nextID + R"(","Source":")" +
                            staging + "/" + nextID + R"(.mp4","Directory":")" + downloads_ +
                            R"(","Folder":")" + chatName +
                            R"(","Filename":"chat_20240501-1234.mp4","TotalBytes":1000})");
      EXPECT_EQ(answer.reply, R"({"id":")" + nextID + "\"}");
    }
    EXPECT_EQ(folderEntries(chat_), (std::vector<std::string>{".tavolin-" + liveID + "-Zz9Yy8.copy",
                                                              "chat_20240501-1234.mp4"}));
    holder.value().finish();
  }
}

}  // namespace
}  // namespace tavolin
