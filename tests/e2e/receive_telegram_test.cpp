// "receiveTelegramDownload" through the built executable: the browser's side of the exchange,
// one frame written and its answer read before the next, over the host's real pipes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "allowed_origins.h"
#include "base/base64.h"
#include "base/folders.h"
#include "jobs/save_lock.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/process.h"
#include "support/syscall_tamper.h"
#include "support/temp_dir.h"
#include "wire/frame.h"
#include "wire/telegram_chunk.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::frame;

constexpr std::size_t fullChunk = 524288;
const std::string jobID = "0123456789abcdef0123456789abcdef";
const std::string chatName = "Some Chat_-100";
const std::string fileName = "chat_20240501-1234.mp4";

const std::string ready = R"({"ready":true})";
const std::string ok = R"({"ok":true})";
const std::string done = R"({"id":")" + jobID + "\"}";
const std::string incomplete = R"({"error":"The Telegram video is incomplete."})";
const std::string invalid = R"({"error":"Invalid Telegram download filename or destination."})";
const std::string saving = R"({"error":"This Telegram file is already being saved."})";
const std::string recorded = R"({"error":"This Telegram download has already been recorded."})";

std::string videoBytes(std::size_t size, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

std::string chunkFrame(std::string_view bytes) {
  return R"({"Chunk":")" + encodeBase64(bytes) + R"(","Abort":false,"Finish":false})";
}
const std::string finishFrame = R"({"Finish":true})";

// The host in host mode, spoken to as the browser does.
class Browser {
 public:
  // The launcher, when given, starts the host (a program and its first arguments).
  explicit Browser(const std::string& home, const std::vector<std::string>& launcher = {}) {
    testing::ProcessOptions options;
    std::string program = testing::hostBinary;
    if (!launcher.empty()) {
      program = launcher.front();
      options.arguments.assign(launcher.begin() + 1, launcher.end());
      options.arguments.push_back(testing::hostBinary);
    }
    options.arguments.push_back(std::string(allowedOrigins[0]));
    options.environment = testing::environmentWith({{"HOME", home}});
    auto started = testing::ChildProcess::start(program, options);
    if (!started.ok()) {
      ADD_FAILURE() << started.error().message();
      return;
    }
    host_ = std::move(started.value());
  }

  void send(std::string_view bytes) { EXPECT_FALSE(host_.send(bytes)); }

  // Writes one frame and reads the answer's body; "" when the host answers nothing.
  std::string ask(std::string_view body) {
    send(frame(body));
    return answer();
  }
  std::string answer() {
    const std::string header = host_.readBytes(4);
    if (header.size() < 4) return "";
    std::uint32_t length = 0;
    std::memcpy(&length, header.data(), 4);
    return host_.readBytes(length);
  }
  // Closes the host's input and waits for it; returns the exit status and what else came out.
  testing::ProcessResult end() { return host_.finish(); }

 private:
  testing::ChildProcess host_;
};

struct Request {
  std::string id = jobID;
  std::string directory;
  std::string folder = chatName;
  std::string filename = fileName;
  std::string totalBytes;

  std::string json() const {
    return R"({"Action":"receiveTelegramDownload","ID":")" + id + R"(","Directory":")" + directory +
           R"(","Folder":")" + folder + R"(","Filename":")" + filename + R"(","TotalBytes":)" +
           totalBytes + "}";
  }
};

// A home folder with its download folder, and where a receive puts things.
struct Home {
  Home() { fs::create_directories(downloads); }

  Request request(std::int64_t totalBytes) const {
    Request r;
    r.directory = downloads;
    r.totalBytes = std::to_string(totalBytes);
    return r;
  }

  // Nothing recorded: the save lock file is the only job file, no file in the chat folder.
  void expectNothingRecorded() const {
    EXPECT_EQ(testing::folderEntries(app), std::vector<std::string>{jobID + ".lock"});
    EXPECT_EQ(testing::folderEntries(chat), std::vector<std::string>{});
  }

  // The job files of a receive placed at path, and the file there.
  void expectRecorded(const std::string& path, std::string_view bytes) const {
    EXPECT_EQ(testing::folderEntries(app),
              (std::vector<std::string>{jobID + ".directory", jobID + ".lock", jobID + ".status"}));
    EXPECT_EQ(testing::readText(app + "/" + jobID + ".directory"), chat);
    EXPECT_EQ(testing::readText(app + "/" + jobID + ".status"),
              R"({"state":"done","files":[")" + path + R"("],"filesExist":false,"totalBytes":)" +
                  std::to_string(bytes.size()) + R"(,"progress":100})");
    EXPECT_TRUE(testing::readText(path) == bytes) << "placed content differs";
    EXPECT_EQ(testing::permissionBits(path), 0600u);
  }

  testing::TempDir home;
  const std::string downloads = home / "Downloads";
  const std::string chat = downloads + "/Telegram/" + chatName;
  const std::string placed = chat + "/" + fileName;
  const std::string app = applicationFolderOf(home.path());
};

TEST(ReceiveTelegram, ChunkSizesAndEndings) {
  struct Case {
    std::string name;
    std::int64_t totalBytes;
    std::vector<std::size_t> chunks;      // each answered {"ok":true}, then
    std::optional<std::size_t> badChunk;  // a chunk of this size refused as incomplete, or
    std::string ending;                   // this frame and its answer
    std::string endingAnswer;
  };
  const Case cases[] = {
      {"two full chunks", 1048576, {fullChunk, fullChunk}, {}, finishFrame, done},
      {"a full chunk and the rest", 1000000, {fullChunk, 475712}, {}, finishFrame, done},
      {"one short chunk", 1, {1}, {}, finishFrame, done},
      {"a full chunk when 100 bytes remain", fullChunk + 100, {fullChunk}, fullChunk, "", ""},
      {"a chunk after the last", 1000, {1000}, 1000, "", ""},
      {"a chunk after the last, while Finish is due", 1048576, {fullChunk, fullChunk}, 1, "", ""},
      {"a chunk one byte short", 1000, {}, 999, "", ""},
      {"a chunk one byte long", 1000, {}, 1001, "", ""},
      {"an empty chunk", 1000, {}, 0, "", ""},
      {"Finish carrying bytes",
       1000,
       {1000},
       {},
       R"({"Chunk":")" + encodeBase64("ignored") + R"(","Finish":true})",
       done},
      {"Finish while bytes are missing", 600000, {fullChunk}, {}, finishFrame, incomplete},
      {"Finish as the first frame", 1000, {}, {}, finishFrame, incomplete},
      {"Abort with Finish", 1000, {1000}, {}, R"({"Abort":true,"Finish":true})", ""},
      {"Abort in any letter case", 1048576, {fullChunk}, {}, R"({"aBoRt":true})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(c.totalBytes).json()), ready);
    const std::string video = videoBytes(static_cast<std::size_t>(c.totalBytes) + fullChunk);
    std::size_t sent = 0;
    for (std::size_t size : c.chunks) {
      ASSERT_EQ(browser.ask(chunkFrame(std::string_view(video).substr(sent, size))), ok);
      sent += size;
    }
    if (c.badChunk) {
      EXPECT_EQ(browser.ask(chunkFrame(std::string_view(video).substr(sent, *c.badChunk))),
                incomplete);
    } else {
      EXPECT_EQ(browser.ask(c.ending), c.endingAnswer);
    }
    const auto rest = browser.end();
    EXPECT_EQ(rest.exitCode, 0);
    EXPECT_EQ(rest.out, "");
    if (!c.badChunk && c.endingAnswer == done) {
      home.expectRecorded(home.placed, std::string_view(video).substr(0, sent));
      EXPECT_EQ(testing::folderEntries(home.chat), std::vector<std::string>{fileName});
    } else {
      home.expectNothingRecorded();
    }
  }
}

TEST(ReceiveTelegram, RefusedRequests) {
  const std::string inaccessible = R"({"error":"The creator download folder is inaccessible."})";
  struct Case {
    std::string name;
    void (*change)(Request&);
    std::string reply;
  } cases[] = {
      {"ID in capitals", [](Request& r) { r.id = "0123456789ABCDEF0123456789ABCDEF"; }, invalid},
      {"ID too short", [](Request& r) { r.id.pop_back(); }, invalid},
      {"no Directory", [](Request& r) { r.directory = ""; }, invalid},
      {"TotalBytes 0", [](Request& r) { r.totalBytes = std::string("0"); }, invalid},
      {"TotalBytes negative", [](Request& r) { r.totalBytes = std::string("-5"); }, invalid},
      {"Folder without a number", [](Request& r) { r.folder = "Some Chat"; }, invalid},
      {"Folder with a slash", [](Request& r) { r.folder = "a/b_42"; }, invalid},
      {"Folder with a control character", [](Request& r) { r.folder = "a\\tb_42"; }, invalid},
      {"Folder too long", [](Request& r) { r.folder = std::string(238, 'a') + "_42"; }, invalid},
      {"Filename in capitals", [](Request& r) { r.filename = "chat_20240501-1234.MP4"; }, invalid},
      {"Filename not a video", [](Request& r) { r.filename = "chat_20240501-1234.txt"; }, invalid},
      {"Filename without the date", [](Request& r) { r.filename = "chat.mp4"; }, invalid},
      {"Filename with a colon", [](Request& r) { r.filename = "a:20240501-1234.mp4"; }, invalid},
      {"Directory relative", [](Request& r) { r.directory = "Downloads"; },
       R"({"error":"Enter an absolute macOS folder path."})"},
      {"Directory missing", [](Request& r) { r.directory += "/absent"; },
       R"({"error":"The download folder does not exist or is inaccessible."})"},
      {"Telegram a file", [](Request& r) { testing::writeText(r.directory + "/Telegram", "x"); },
       inaccessible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    Request request = home.request(1000);
    c.change(request);
    const auto answer = testing::askHost(home.home.path(), request.json());
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.reply, c.reply);
    // Refused before the save lock: no application folder, no chat folder.
    EXPECT_FALSE(fs::exists(home.app));
    EXPECT_FALSE(fs::exists(home.chat));
  }
  // Other names that pass.
  for (const auto& [folder, filename] : {std::pair{"Some Chat_42_20240501", "x20240501-12345.webm"},
                                         std::pair{"a_1", "20240501-1234.m2ts"}}) {
    Home home;
    Request request = home.request(1000);
    request.folder = folder;
    request.filename = filename;
    Browser browser(home.home.path());
    EXPECT_EQ(browser.ask(request.json()), ready) << folder << " " << filename;
    EXPECT_EQ(browser.end().exitCode, 0);
  }
}

TEST(ReceiveTelegram, ApplicationFolderThatCannotBeMade) {
  Home home;
  testing::writeText(home.home / "Library", "a file");
  const auto answer = testing::askHost(home.home.path(), home.request(1000).json());
  EXPECT_EQ(answer.exitCode, 0);
  EXPECT_TRUE(answer.reply.starts_with(R"({"error":")")) << answer.reply;
  EXPECT_NE(answer.reply.find("ot a directory"), std::string::npos) << answer.reply;
  EXPECT_EQ(testing::folderEntries(home.chat), std::vector<std::string>{});
}

TEST(ReceiveTelegram, RecordedBefore) {
  Home home;
  const std::string video = videoBytes(1000);
  {
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
    ASSERT_EQ(browser.ask(chunkFrame(video)), ok);
    ASSERT_EQ(browser.ask(finishFrame), done);
    EXPECT_EQ(browser.end().exitCode, 0);  // the partial file is removed after the answer
  }
  // Streamed again: refused, the first file untouched.
  auto again = testing::askHost(home.home.path(), home.request(1000).json());
  EXPECT_EQ(again.reply, recorded);
  home.expectRecorded(home.placed, video);
  EXPECT_EQ(testing::folderEntries(home.chat), std::vector<std::string>{fileName});

  // Any entry under the status file's name counts, a dangling link included.
  Home other;
  fs::create_directories(other.app);
  fs::create_symlink("absent", other.app + "/" + jobID + ".status");
  EXPECT_EQ(testing::askHost(other.home.path(), other.request(1000).json()).reply, recorded);
  EXPECT_EQ(testing::folderEntries(other.chat), std::vector<std::string>{});
}

TEST(ReceiveTelegram, TakenNameGetsTheNextVariant) {
  Home home;
  fs::create_directories(home.chat);
  testing::writeText(home.placed, "earlier");
  const std::string video = videoBytes(700000);
  Browser browser(home.home.path());
  ASSERT_EQ(browser.ask(home.request(700000).json()), ready);
  ASSERT_EQ(browser.ask(chunkFrame(video.substr(0, fullChunk))), ok);
  ASSERT_EQ(browser.ask(chunkFrame(video.substr(fullChunk))), ok);
  ASSERT_EQ(browser.ask(finishFrame), done);
  EXPECT_EQ(browser.end().exitCode, 0);
  const std::string variant = home.chat + "/chat_20240501-1234 (2).mp4";
  home.expectRecorded(variant, video);
  EXPECT_EQ(testing::readText(home.placed), "earlier");
}

// On a drive without hard links (link fails with EPERM) the partial file itself becomes the
// user's file, never a copy of it: renamed into place by a rename that refuses to replace or,
// where the drive cannot rename that way (renameat2 refused), over an empty file that claimed the
// name first.
TEST(ReceiveTelegram, WithoutHardLinksThePartialFileIsMovedIntoPlace) {
  const std::string video = videoBytes(700000);
  for (const auto& c : testing::withoutHardLinksCases) {
    SCOPED_TRACE(c.tamperings.back() + (c.nameTaken ? ", name taken" : ""));
    const auto launcher = testing::tamperingLauncher(c.tamperings);
    if (launcher.empty()) GTEST_SKIP() << "strace cannot trace here";
    Home home;
    std::vector<std::string> entries{fileName};
    if (c.nameTaken) {
      fs::create_directories(home.chat);
      testing::writeText(home.placed, "earlier");
      entries.push_back("chat_20240501-1234 (2).mp4");
    }
    Browser browser(home.home.path(), launcher);
    ASSERT_EQ(browser.ask(home.request(700000).json()), ready);
    ASSERT_EQ(browser.ask(chunkFrame(video.substr(0, fullChunk))), ok);
    ASSERT_EQ(browser.ask(chunkFrame(video.substr(fullChunk))), ok);
    std::vector<std::string> partial;
    for (const auto& name : testing::folderEntries(home.chat))
      if (name.starts_with(".tavolin-") && name.ends_with(".partial")) partial.push_back(name);
    ASSERT_EQ(partial.size(), 1u);
    const ino_t partialFile = testing::statusOf(home.chat + "/" + partial[0]).st_ino;

    ASSERT_EQ(browser.ask(finishFrame), done);
    EXPECT_EQ(browser.end().exitCode, 0);
    const std::string placed = c.nameTaken ? home.chat + "/" + entries.back() : home.placed;
    home.expectRecorded(placed, video);
    EXPECT_EQ(testing::statusOf(placed).st_ino, partialFile) << "moved, not copied";
    if (c.nameTaken) {
      EXPECT_TRUE(testing::readText(home.placed) == "earlier") << "the taken name is left alone";
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(testing::folderEntries(home.chat), entries);
  }
}

TEST(ReceiveTelegram, BadFramesAreAnsweredWithTheirError) {
  const auto decodingError = [](const std::string& body) {
    telegramChunk chunk;
    Error e = decodeJson(body, chunk);
    EXPECT_TRUE(e);
    return R"({"error":")" + e.message() + "\"}";
  };
  struct Case {
    std::string name, bytes, reply;
  } cases[] = {
      {"length 1", std::string("\x01\0\0\0{", 5), R"({"error":"invalid native message size"})"},
      {"length above the bound", std::string("\x01\0\x10\0", 4),
       R"({"error":"invalid native message size"})"},
      {"not JSON", frame("{\"Chunk\":"), decodingError("{\"Chunk\":")},
      {"a second value", frame("{} {}"), decodingError("{} {}")},
      {"an array", frame("[]"), decodingError("[]")},
      {"Chunk a number", frame(R"({"Chunk":1})"), decodingError(R"({"Chunk":1})")},
      {"Finish a text", frame(R"({"Finish":"true"})"), decodingError(R"({"Finish":"true"})")},
      {"bad base64", frame(R"({"Chunk":"Zm9v!"})"), decodingError(R"({"Chunk":"Zm9v!"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
    browser.send(c.bytes);
    EXPECT_EQ(browser.answer(), c.reply);
    EXPECT_EQ(browser.end().exitCode, 0);
    home.expectNothingRecorded();
  }
}

// Chunk frames follow the JSON rules of every request: letter case, unknown members, the last
// of two members, null, escapes and line breaks inside the base64 text.
TEST(ReceiveTelegram, ChunkFramesInOtherForms) {
  const std::string video = videoBytes(1000);
  const std::string b64 = encodeBase64(video);
  std::string escaped;  // "/" written as "\/"
  for (char c : b64) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  const std::string wrapped = b64.substr(0, 76) + "\\r\\n" + b64.substr(76);
  const std::string frames[] = {
      R"({"chunk":")" + b64 + R"("})",
      R"({ "CHUNK" : ")" + b64 + R"(", "Other": [1, {"a": null}], "abort": null })",
      R"({"Chunk":"AAAA","Chunk":")" + b64 + R"("})",
      R"({"Chunk":")" + escaped + R"("})",
      R"({"Chunk":")" + wrapped + R"("})",
  };
  ASSERT_NE(escaped, b64);
  for (const auto& body : frames) {
    SCOPED_TRACE(body.substr(0, 40));
    Home home;
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
    ASSERT_EQ(browser.ask(body), ok);
    ASSERT_EQ(browser.ask(R"({"Chunk":null,"finish":true})"), done);
    EXPECT_EQ(browser.end().exitCode, 0);
    home.expectRecorded(home.placed, video);
  }
}

TEST(ReceiveTelegram, EndOfInputEndsQuietly) {
  const std::string video = videoBytes(fullChunk + 10);
  const std::string second = frame(chunkFrame(std::string_view(video).substr(fullChunk)));
  struct Case {
    std::string name, tail;  // written after the first chunk was answered
  } cases[] = {
      {"between frames", ""},
      {"within the length", second.substr(0, 2)},
      {"within the body", second.substr(0, second.size() / 2)},
      {"before the closing brace", second.substr(0, second.size() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(static_cast<std::int64_t>(video.size())).json()), ready);
    ASSERT_EQ(browser.ask(chunkFrame(std::string_view(video).substr(0, fullChunk))), ok);
    browser.send(c.tail);
    const auto rest = browser.end();
    EXPECT_EQ(rest.exitCode, 0);
    EXPECT_EQ(rest.out, "");
    home.expectNothingRecorded();
  }
  // Right after {"ready":true}.
  Home home;
  Browser browser(home.home.path());
  ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
  EXPECT_EQ(browser.end().out, "");
  home.expectNothingRecorded();
}

TEST(ReceiveTelegram, TwoSavesOfOneIDExcludeEachOther) {
  Home home;
  const std::string video = videoBytes(1000);
  Browser first(home.home.path());
  ASSERT_EQ(first.ask(home.request(1000).json()), ready);
  ASSERT_EQ(first.ask(chunkFrame(video)), ok);

  // The first holds the lock for longer than a moment: the second waits it out, then is refused.
  const auto asked = std::chrono::steady_clock::now();
  Browser second(home.home.path());
  EXPECT_EQ(second.ask(home.request(1000).json()), saving);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, momentaryLockWait) << "refused at once";
  EXPECT_EQ(second.end().exitCode, 0);
  // A staging save of the ID takes the same lock.
  const std::string staged = home.home / ("Downloads/Tavolin-Telegram/" + jobID + ".mp4");
  const std::string stagingSave = R"({"Action":"saveTelegramDownload","ID":")" + jobID +
                                  R"(","Source":")" + staged + R"(","Directory":")" +
                                  home.downloads + R"(","Folder":")" + chatName +
                                  R"(","Filename":")" + fileName + R"(","TotalBytes":1000})";
  EXPECT_EQ(testing::askHost(home.home.path(), stagingSave).reply, saving);

  ASSERT_EQ(first.ask(finishFrame), done);
  EXPECT_EQ(first.end().exitCode, 0);
  home.expectRecorded(home.placed, video);

  // The lock is gone with the first host; the record now refuses the ID.
  EXPECT_EQ(testing::askHost(home.home.path(), home.request(1000).json()).reply, recorded);
}

TEST(ReceiveTelegram, FailedWritesLeaveNothingRecorded) {
  const std::string video = videoBytes(1000);
  {
    SCOPED_TRACE("a chunk that cannot be written");
    Home home;
    std::string reply;
    {
      testing::FileSizeLimit limit(500);  // inherited by the host
      Browser browser(home.home.path());
      ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
      reply = browser.ask(chunkFrame(video));
      EXPECT_EQ(browser.end().exitCode, 0);
    }
    EXPECT_TRUE(reply.starts_with(R"({"error":"write )")) << reply;
    EXPECT_NE(reply.find("File too large"), std::string::npos) << reply;
    home.expectNothingRecorded();
  }
  {
    SCOPED_TRACE("the destination file");
    Home home;
    fs::create_directories(home.app + "/" + jobID + ".directory/x");
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
    ASSERT_EQ(browser.ask(chunkFrame(video)), ok);
    const std::string reply = browser.ask(finishFrame);
    EXPECT_EQ(browser.end().exitCode, 0);
    EXPECT_TRUE(reply.starts_with(R"({"error":"rename )")) << reply;
    EXPECT_EQ(testing::folderEntries(home.chat), std::vector<std::string>{});
    EXPECT_EQ(testing::folderEntries(home.app),
              (std::vector<std::string>{jobID + ".directory", jobID + ".lock"}));
  }
  {
    SCOPED_TRACE("the status file");
    Home home;
    Browser browser(home.home.path());
    ASSERT_EQ(browser.ask(home.request(1000).json()), ready);
    ASSERT_EQ(browser.ask(chunkFrame(video)), ok);
    // Appears after the check; the rename over a folder that is not empty fails.
    fs::create_directories(home.app + "/" + jobID + ".status/x");
    const std::string reply = browser.ask(finishFrame);
    EXPECT_EQ(browser.end().exitCode, 0);
    EXPECT_TRUE(reply.starts_with(R"({"error":"rename )")) << reply;
    EXPECT_EQ(testing::folderEntries(home.chat), std::vector<std::string>{});
    EXPECT_EQ(testing::folderEntries(home.app),
              (std::vector<std::string>{jobID + ".lock", jobID + ".status"}));
  }
}

}  // namespace
}  // namespace tavolin
