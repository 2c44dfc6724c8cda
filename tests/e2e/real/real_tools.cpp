#include "e2e/real/real_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/files.h"
#include "support/host_run.h"

namespace tavolin::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char python[] = "/usr/bin/python3";
constexpr char ffmpeg[] = "/usr/bin/ffmpeg";
constexpr char ffprobe[] = "/usr/bin/ffprobe";
const std::string here = TAVOLIN_SOURCE_DIR "/tests/e2e/real";
const std::string server = TAVOLIN_SOURCE_DIR "/tests/e2e/support/loopback_server.py";

std::string ytDlpOf(const std::string& version) {
  if (version == "Debian") return "/usr/bin/yt-dlp";
  return TAVOLIN_CURRENT_YT_DLP;
}

// The media, made once for all tests (ctest makes them before the first test runs).
std::string madeMedia() {
  const std::string folder = TAVOLIN_REAL_MEDIA_DIR;
  if (fs::is_directory(folder)) return folder;
  auto made = runProcess("/bin/bash", {.arguments = {here + "/make_media.sh", folder}});
  EXPECT_TRUE(made.ok() && made.value().exitCode == 0)
      << (made.ok() ? made.value().err : made.error().message());
  return folder;
}

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

const std::vector<std::string>& ytDlpVersions() {
  static const std::vector<std::string> versions = {"Debian", "Current"};
  return versions;
}

std::string versionName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

void RealTools::setUpTools(const std::string& version) {
  const std::string ytDlp = ytDlpOf(version);
  if (ytDlp.empty())
    GTEST_SKIP() << "no current yt-dlp given: configure with -DTAVOLIN_CURRENT_YT_DLP=<path>, as "
                    "scripts/test.sh does with what scripts/current_yt_dlp.sh fetched";
  for (const std::string& program :
       {ytDlp, std::string(ffmpeg), std::string(ffprobe), std::string(python)}) {
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed";
  }
  fs::create_directories(toolFolder());
  fs::create_symlink(ytDlp, toolFolder() + "/yt-dlp");
  fs::create_symlink(here + "/videotoolbox_ffmpeg.sh", toolFolder() + "/ffmpeg");
  fs::create_symlink(ffprobe, toolFolder() + "/ffprobe");
  fs::create_directories(downloads());
  media_ = madeMedia();
  auto asked = runProcess(ytDlp, {.arguments = {"--version"}});
  version_ = asked.ok() ? firstLine(asked.value().out) : "";
  ASSERT_FALSE(version_.empty()) << ytDlp << " tells no version";
  ::testing::Test::RecordProperty("yt-dlp", version_);
}

std::string RealTools::serve(int rate) {
  std::vector<std::string> arguments = {server, media_};
  if (rate > 0) arguments.insert(arguments.end(), {"--rate", std::to_string(rate)});
  auto started = ChildProcess::start(python, {.arguments = arguments});
  EXPECT_TRUE(started.ok());
  if (!started.ok()) return "";
  servers_.push_back(std::move(started.value()));
  const std::string line = servers_.back().readLine();  // "PORT <n>"
  return "http://127.0.0.1:" + line.substr(5) + "/";
}

std::string RealTools::ask(const std::string& body) {
  auto answer = askHost(home_.path(), body);
  EXPECT_EQ(answer.exitCode, 0) << body;
  return answer.reply;
}

std::string RealTools::startDownload(const std::string& url, const std::string& title,
                                     const std::string& kind) {
  const std::string reply =
      ask(R"({"action":"download","URL":")" + url + R"(","Directory":")" + downloads() +
          R"(","Title":")" + title + R"(","Kind":")" + kind + "\"}");
  const std::string id = textMember(reply, "id");
  EXPECT_EQ(id.size(), 32u) << reply;
  return id.size() == 32 ? id : "";
}

downloadStatus RealTools::status(const std::string& id) {
  const std::string reply = ask(R"({"action":"statusBatch","IDs":[")" + id + "\"]}");
  // {"statuses":{"<id>":{...}},...}: the record holds no object of its own.
  downloadStatus status;
  const auto at = reply.find("\"" + id + "\":{");
  if (at == std::string::npos) {
    ADD_FAILURE() << reply;
    return status;
  }
  const auto start = at + id.size() + 3;
  const auto end = reply.find('}', start);
  EXPECT_FALSE(decodeJson(reply.substr(start, end + 1 - start), status)) << reply;
  return status;
}

std::vector<SeenStatus> RealTools::follow(const std::string& id) {
  std::vector<SeenStatus> seen;
  if (id.empty()) return seen;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::minutes(2);
  for (;;) {
    seen.push_back({status(id), Clock::now() - start});
    if (seen.back().status.State != "running" || Clock::now() > deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

downloadStatus RealTools::waitFor(const std::string& id,
                                  const std::function<bool(const downloadStatus&)>& condition) {
  const auto deadline = Clock::now() + std::chrono::minutes(1);
  for (;;) {
    downloadStatus seen = status(id);
    if (condition(seen) || seen.State != "running" || Clock::now() > deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string textMember(const std::string& text, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = text.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return text.substr(start, text.find('"', start) - start);
}

std::string streamCodecs(const std::string& file) {
  auto probed = runProcess(ffprobe, {.arguments = {"-v", "error", "-show_entries",
                                                   "stream=codec_name", "-of", "csv=p=0", file}});
  if (!probed.ok()) return "";
  std::string codecs = probed.value().out;
  while (!codecs.empty() && codecs.back() == '\n') codecs.pop_back();
  for (char& c : codecs)
    if (c == '\n') c = ',';
  return codecs;
}

namespace {

// The processes of the machine but this one, each with its working folder and command line.
struct ProcessSeen {
  std::string workingFolder, commandLine;
};

std::vector<ProcessSeen> otherProcesses() {
  std::vector<ProcessSeen> processes;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name == self || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readText(entry.path() / "stat");
    const auto state = stat.rfind(") ");
    if (state == std::string::npos || stat.substr(state + 2, 1) == "Z") continue;
    std::error_code error;
    ProcessSeen process;
    process.workingFolder = fs::read_symlink(entry.path() / "cwd", error).string();
    process.commandLine = readText(entry.path() / "cmdline");
    for (char& c : process.commandLine)
      if (c == '\0') c = ' ';
    processes.push_back(std::move(process));
  }
  return processes;
}

}  // namespace

bool processInside(const std::string& folder, const std::string& mentioning) {
  for (const auto& process : otherProcesses())
    if ((process.workingFolder == folder || process.workingFolder.starts_with(folder + "/")) &&
        process.commandLine.find(mentioning) != std::string::npos)
      return true;
  return false;
}

bool processMentioning(const std::string& text) {
  for (const auto& process : otherProcesses())
    if (process.commandLine.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tavolin::testing
