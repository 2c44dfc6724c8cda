// tavolin-nm doctor on an installation made by the real installer in a throwaway home, healthy
// and then with each fault a user's complaint comes from. The tools are small scripts (yt-dlp
// released today; an ffmpeg that lists its encoders as a macOS build does) and Debian's ffprobe
// where installed.

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allowed_origins.h"
#include "e2e/support/installation.h"
#include "e2e/support/nm_run.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/plist_fixture.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::linesOf;
using testing::readText;
using testing::writeText;

const std::string notFound = "the browser reports \"Native host not found\"";
const std::string exited = "the browser reports \"Native host has exited\"";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The report's status lines: the header, one line a check and the verdict.
std::vector<std::string> statusLines(const std::string& out) {
  std::vector<std::string> lines;
  for (auto& line : linesOf(out))
    if (!line.starts_with(" ")) lines.push_back(line);
  return lines;
}

// The check whose status line starts with start: that line and the lines indented under it,
// without their indent, joined by line breaks. Empty when there is no such check.
std::string block(const std::string& out, const std::string& start) {
  std::string found;
  bool inside = false;
  for (const auto& line : linesOf(out)) {
    if (!line.starts_with(" ")) {
      if (inside) break;
      inside = line.starts_with(start);
      if (inside) found = line;
    } else if (inside) {
      found.append("\n").append(line.substr(line.find_first_not_of(' ')));
    }
  }
  return found;
}

// A yt-dlp that tells a version dated days ago.
std::string ytDlpOfDaysAgo(int days) {
  const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  ::localtime_r(&then, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y.%m.%d", &local);
  return std::string("#!/bin/sh\n[ \"$1\" = --version ] && echo ") + date + "\n";
}

// What Debian 12's ffmpeg prints for -hide_banner -encoders: no VideoToolbox.
const std::string debianEncoders =
    TAVOLIN_SOURCE_DIR "/src/cli/doctor/samples/ffmpeg-5.1.9-debian12-encoders.txt";
// The line a macOS build of ffmpeg adds to that list.
const std::string videoToolboxLine =
    " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)";

// An ffmpeg that tells its version and answers -hide_banner -encoders with the shell commands
// given.
std::string ffmpegAnswering(const std::string& encoders) {
  return "#!/bin/sh\nif [ \"$*\" = '-hide_banner -encoders' ]; then\n" + encoders +
         "\nfi\n[ \"$1\" = -version ] && echo 'ffmpeg version 5.1.9-0+deb12u1'\n";
}
const std::string debianList = "cat '" + debianEncoders + "'; exit 0";
const std::string macList = "cat '" + debianEncoders + "'; echo '" + videoToolboxLine + "'; exit 0";

// The tool for the package: an ffmpeg that has the VideoToolbox encoder, as the Mac package's
// does; Debian's ffprobe when installed, else a script that tells a version; yt-dlp is one
// released today, which Debian's is not.
void packTool(const std::string& name, const std::string& target) {
  fs::create_directories(fs::path(target).parent_path());
  const std::string debian = "/usr/bin/" + name;
  if (name == "yt-dlp") {
    writeText(target, ytDlpOfDaysAgo(0));
  } else if (name == "ffmpeg") {
    writeText(target, ffmpegAnswering(macList));
  } else if (fs::exists(debian)) {
    fs::copy_file(debian, target);
  } else {
    writeText(target, "#!/bin/sh\necho '" + name + " version 1.0'\n");
  }
  ::chmod(target.c_str(), 0755);
}

class NmDoctor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(testing::hostBinary, package_ / "tavolin-host");
    packTool("yt-dlp", package_ / "tools/yt-dlp");
    packTool("ffmpeg", package_ / "tools/amd64/ffmpeg");
    packTool("ffprobe", package_ / "tools/amd64/ffprobe");
  }

  // Installs into a fresh home as the user does, from the package.
  void install() {
    fs::remove_all(home());
    fs::create_directories(home());
    ASSERT_NO_FATAL_FAILURE(testing::installFrom(package_.path(), home()));
  }

  testing::ProcessResult doctor() { return testing::runNm(home(), {"doctor"}); }

  std::string home() const { return homes_ / "home"; }
  std::string app() const { return home() + "/Library/Application Support/TavolinVideoDownloader"; }
  std::string manifest(const std::string& browser) const {
    return home() + "/Library/Application Support/" + browser + "/NativeMessagingHosts/" +
           testing::manifestFileName;
  }
  std::string chrome() const { return manifest("Google/Chrome"); }
  std::string edge() const { return manifest("Microsoft Edge"); }

  // The manifest with one text replaced.
  void edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = readText(path);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    writeText(path, text.replace(at, from.size(), to));
  }

  testing::TempDir package_, homes_;
};

TEST_F(NmDoctor, AFreshInstallationIsHealthy) {
  install();
  auto run = doctor();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto lines = statusLines(run.out);
  ASSERT_EQ(lines.size(), 15u) << run.out;
  EXPECT_EQ(lines.front(), "tavolin-nm doctor: " + app());
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("ok       ")) << lines[i];
  EXPECT_EQ(lines.back(), "all 13 checks passed");
  EXPECT_TRUE(
      has(block(run.out, "ok       tool yt-dlp: "), std::string("\n") + app() + "/bin/yt-dlp"))
      << run.out;
  EXPECT_TRUE(has(run.out, "answered \"statusBatch\" with version 2.0.1 for 3 origins")) << run.out;
  EXPECT_FALSE(has(run.out, "mend:")) << run.out;
}

TEST_F(NmDoctor, EachFaultIsNamedWithWhatTheBrowserShows) {
  const std::string stale = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string label;
    std::function<void()> plant;
    std::string line;                // the start of the line that must name the fault
    std::vector<std::string> parts;  // on that line
  } cases[] = {
      {"Chrome manifest removed",
       [&] { fs::remove(chrome()); },
       "problem  Google Chrome manifest: missing",
       {chrome() + "\nthere is no such file\n" + notFound, "mend: run install.command"}},
      {"wrong path in Edge's manifest",
       [&] { edit(edge(), app() + "/tavolin-host", "/Applications/Old/tavolin-host"); },
       "problem  Microsoft Edge manifest: ",
       {"\"path\" \"/Applications/Old/tavolin-host\" does not exist\n" + notFound}},
      {"wrong name",
       [&] { edit(chrome(), "\"name\":\"com.tavolin", "\"name\":\"org.tavolin"); },
       "problem  Google Chrome manifest: ",
       {"\"name\" is \"org.tavolin.video_downloader_macos\"", notFound}},
      {"host not executable",
       [&] { ::chmod((app() + "/tavolin-host").c_str(), 0600); },
       "problem  Google Chrome manifest: the browser cannot find the host through it",
       {"is not executable (mode 0600)\n" + notFound,
        "also round trip: the host is not an executable file\nmend: "}},
      {"origin the host refuses",
       [&] {
         edit(chrome(), std::string(allowedOrigins[0]),
              "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
       },
       "problem  round trip: ",
       {"with \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\": no reply; the host: exit "
        "status 1, nothing on standard error (this host was not built for that extension)\n" +
        exited}},
      {"host exits without a reply",
       [&] {
         writeText(app() + "/tavolin-host",
                   "#!/bin/sh\necho 'dyld: Library not loaded' >&2\nexit 6\n");
       },
       "problem  round trip: ",
       {"no reply; the host: exit status 6, standard error:", "dyld: Library not loaded", exited}},
      {"host binary that cannot run",
       [&] {
         writeText(app() + "/tavolin-host", std::string("\xcf\xfa\xed\xfe not for this machine"));
       },
       "problem  round trip: ",
       {"cannot start the host: ", exited}},
      {"tool not executable",
       [&] { ::chmod((app() + "/bin/ffprobe").c_str(), 0644); },
       "problem  tool ffprobe: not executable",
       {app() + "/bin/ffprobe is not executable (mode 0644)", "mend: chmod 700 '"}},
      {"yt-dlp 120 days old",
       [&] { writeText(app() + "/bin/yt-dlp", ytDlpOfDaysAgo(120)); },
       "problem  yt-dlp age: yt-dlp ",
       {" days old\nsites change often", "mend: tavolin-nm update-tools"}},
      {"tool missing",
       [&] { fs::remove(app() + "/bin/yt-dlp"); },
       "problem  tool yt-dlp: missing",
       {app() + "/bin/yt-dlp is missing"}},
      {"folder not writable",
       [&] { ::chmod(app().c_str(), 0500); },
       "problem  application folder: mode 0500, not writable",
       {std::string("\n") + app() + "\nits mode is 0500, not 0700", "you cannot write to it",
        "mend: chmod 700 '"}},
      {"folder open to others",
       [&] { ::chmod(app().c_str(), 0755); },
       "problem  application folder: mode 0755",
       {"its mode is 0755, not 0700"}},
      {"a dead worker's files",
       [&] {
         const std::string status = app() + "/" + stale + ".status";
         writeText(status, R"({"state":"running","filesExist":false})");
         timeval old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
         ::utimes(status.c_str(), old);
         writeText(app() + "/" + stale + ".directory", homes_.path());
         fs::create_directory(homes_ / (".tavolin-" + stale + "-Ab12Cd"));
         writeText(homes_ / (".tavolin-" + stale + "-Ab12Cd/video.mp4.part"),
                   std::string(3000, 'v'));
         writeText(app() + "/cookies-Xy12", "# Netscape HTTP Cookie File\n");
         ::utimes((app() + "/cookies-Xy12").c_str(), old);
       },
       "problem  job files left behind: ",
       {"1 \"running\" status file of a worker that stopped responding; 1 work folder (2.9 KiB); "
        "1 cookie file\n1 job, 0 running",
        "mend: run tavolin-nm clean, which removes the work folders, partial files and unfinished "
        "copies of jobs that are over; the extension shows those downloads as stopped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install();
    c.plant();
    auto run = doctor();
    ::chmod(app().c_str(), 0700);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const std::string named = block(run.out, c.line);
    ASSERT_FALSE(named.empty()) << run.out;
    for (const auto& part : c.parts) EXPECT_TRUE(has(named, part)) << named;
    const auto lines = statusLines(run.out);
    EXPECT_TRUE(!lines.empty() && has(lines.back(), " checks found problems")) << run.out;
  }
}

TEST_F(NmDoctor, NothingInstalledIsOneProblemWithOneMend) {
  fs::create_directories(home());
  auto run = doctor();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(statusLines(run.out).back(),
            "1 of 12 checks found problems (7 more fail because of it)")
      << run.out;
  const std::string folder = block(run.out, "problem  application folder: missing");
  EXPECT_TRUE(has(folder, app() + " does not exist: there is no installed host\n" + notFound))
      << run.out;
  for (const char* browser : {"Google Chrome", "Microsoft Edge"})
    EXPECT_TRUE(has(folder, std::string("\nalso ") + browser + " manifest: missing")) << run.out;
  EXPECT_TRUE(has(folder, "\nalso tool ffprobe: missing\nalso round trip: ")) << run.out;
  // One mend for all of it, and nothing printed on a line of its own for what follows from it.
  EXPECT_EQ(run.out.find("mend:"), run.out.rfind("mend:")) << run.out;
  EXPECT_FALSE(has(run.out, "problem  tool")) << run.out;
  // Nothing to be left behind where nothing was ever installed.
  EXPECT_TRUE(has(run.out, "ok       job files left behind: none\n")) << run.out;
}

TEST_F(NmDoctor, WithoutTheToolFolderTheFirstToolStandsForTheOthers) {
  install();
  fs::remove_all(app() + "/bin");
  auto run = doctor();
  EXPECT_EQ(run.exitCode, 1);
  const std::string tools = block(run.out, "problem  tool yt-dlp: missing");
  EXPECT_TRUE(has(tools,
                  "\nalso tool ffmpeg: missing\nalso ffmpeg encoder: not checked without a working "
                  "ffmpeg\nalso tool ffprobe: missing\nmend: "))
      << run.out;
  EXPECT_EQ(statusLines(run.out).back(),
            "1 of 12 checks found problems (3 more fail because of it)")
      << run.out;
}

// Every download that is not MP4 is re-encoded with ffmpeg's h264_videotoolbox, which only a
// macOS build of ffmpeg has: the doctor asks the installed ffmpeg for its encoders.
TEST_F(NmDoctor, AnFfmpegWithoutTheVideoToolboxEncoderIsAProblemWithItsMend) {
  const std::string ffmpeg = app() + "/bin/ffmpeg";
  const std::string listing = ffmpeg + " -hide_banner -encoders";
  const std::string why = "videos that are not MP4 (WebM, VP9) are re-encoded to MP4 with ";
  const std::string mend =
      "mend: run install.command (tavolin-host install) from the unpacked package again";
  const std::string encoderMend = mend + "; the package's ffmpeg has h264_videotoolbox";
  struct Case {
    std::string label;
    std::string ffmpeg;  // the installed ffmpeg
    std::string block;   // the block that must hold the check, whole
    std::string verdict;
    bool shortLimit = false;  // tavolin-nm with the test seams, its time limits cut short
  };
  std::vector<Case> cases = {
      {"listed", ffmpegAnswering(macList),
       "ok       ffmpeg encoder: h264_videotoolbox\n" + why + "it", "all 13 checks passed"},
      {"not listed", ffmpegAnswering(debianList),
       "problem  ffmpeg encoder: no h264_videotoolbox\n" + listing +
           " does not list h264_videotoolbox\n" + why +
           "that encoder, so their downloads fail\nthe extension shows \"Download failed.\" for "
           "them\n" +
           encoderMend,
       "1 of 13 checks found problems"},
      {"the listing fails", ffmpegAnswering("echo 'Unrecognized option' >&2; exit 1"),
       "problem  ffmpeg encoder: the encoders cannot be listed\n" + listing +
           " failed (exit status 1)\n" + why +
           "h264_videotoolbox: without it their downloads fail\n" + encoderMend,
       "1 of 13 checks found problems"},
      {"the listing never ends", ffmpegAnswering("exec sleep 30"),
       "problem  ffmpeg encoder: the encoders cannot be listed\n" + listing +
           " did not finish within 15 s\n" + why +
           "h264_videotoolbox: without it their downloads fail\n" + encoderMend,
       "1 of 13 checks found problems", true},
      // An ffmpeg that does not work cannot tell: the encoder is told under it, with its mend.
      {"ffmpeg fails", "#!/bin/sh\nexit 3\n",
       "problem  tool ffmpeg: fails\n" + ffmpeg +
           "\nffmpeg -version failed (exit status 3)\nalso ffmpeg encoder: not checked without a "
           "working ffmpeg\n" +
           mend,
       "1 of 13 checks found problems (1 more fails because of it)"},
  };
  // The real thing, where this machine has it.
  if (fs::exists("/usr/bin/ffmpeg"))
    cases.push_back(
        {"Debian's ffmpeg", readText("/usr/bin/ffmpeg"), cases[1].block, cases[1].verdict});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install();
    writeText(ffmpeg, c.ffmpeg);
    auto run = c.shortLimit
                   ? testing::runNm(home(), {"doctor"}, {{"TAVOLIN_TEST_TIME_LIMIT_MS", "1000"}},
                                    testing::nmWithFakesBinary)
                   : doctor();
    EXPECT_EQ(run.exitCode, c.verdict.starts_with("all") ? 0 : 1) << run.out;
    EXPECT_EQ(block(run.out, c.block.substr(0, c.block.find('\n'))), c.block) << run.out;
    const auto lines = statusLines(run.out);
    EXPECT_TRUE(!lines.empty() && lines.back() == c.verdict) << run.out;
  }
}

// Why the last download failed is told under the job files, as information: a failed job is no
// fault of the installation.
TEST_F(NmDoctor, TheLatestFailedJobIsNamedWithItsReasonAndIsNoProblem) {
  install();
  const std::string failed = R"({"state":"error","message":"Download failed."})";
  const auto plant = [&](const std::string& id, const std::string& status, int ageSeconds) {
    const std::string path = app() + "/" + id + ".status";
    writeText(path, status);
    const std::time_t then = std::time(nullptr) - ageSeconds;
    timeval times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  };
  const std::string older = "0123456789abcdef0123456789abcdef";
  const std::string latest = "fedcba9876543210fedcba9876543210";
  plant(older, failed, 7200);
  writeText(app() + "/" + older + ".log", "ERROR: an older failure\n");
  plant(latest, failed, 600);
  writeText(app() + "/" + latest + ".log",
            "WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!\n"
            "ERROR: [generic] \x1b]0;owned\x07Unable to download webpage: HTTP Error 404: Not "
            "Found\x1b[2J\r\n"
            "The downloader exited with status 1.\n");
  plant("11111111111111111111111111111111", R"({"state":"done","files":["/x"]})", 60);

  auto run = doctor();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(statusLines(run.out).back(), "all 13 checks passed") << run.out;
  EXPECT_EQ(block(run.out, "ok       job files left behind: "),
            "ok       job files left behind: none\n3 jobs, 0 running\nlatest failed job " + latest +
                ": ERROR: [generic] ?]0;owned?Unable to download webpage: HTTP Error 404: Not "
                "Found?[2J")
      << run.out;

  // A newer failure without a log names none, not an older one's.
  const std::string unexplained = "22222222222222222222222222222222";
  plant(unexplained, failed, 1);
  run = doctor();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(block(run.out, "ok       job files left behind: "),
            "ok       job files left behind: none\n4 jobs, 0 running")
      << run.out;

  // A folder macOS's privacy protection refused: the mend for it, and still no problem.
  const std::string refused = "33333333333333333333333333333333";
  const std::string reason = "The work folder could not be made in the selected folder: mkdtemp " +
                             home() + "/Downloads/.tavolin-" + refused +
                             "-q7Rt2K: Operation not permitted";
  plant(refused,
        R"({"state":"error","message":"tavolin Video Downloader cannot write to the )"
        R"(selected folder.","filesExist":false})",
        0);
  writeText(app() + "/" + refused + ".log", reason + "\n");
  run = doctor();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(statusLines(run.out).back(), "all 13 checks passed") << run.out;
  EXPECT_EQ(block(run.out, "ok       job files left behind: "),
            "ok       job files left behind: none\n5 jobs, 0 running\nlatest failed job " +
                refused + ": " + reason +
                "\nmend for that job: macOS's privacy protection kept tavolin-host out of the "
                "folder; allow tavolin-host in System Settings › Privacy & Security › Files and "
                "Folders (or Full Disk Access), then start the download again")
      << run.out;
}

// The browser's host searches launchd's PATH, not the terminal's: a yt-dlp that only the
// terminal's PATH holds is no fallback for a missing one.
TEST_F(NmDoctor, AToolOnlyOnTheTerminalsPathIsNoFallback) {
  install();
  fs::remove(app() + "/bin/yt-dlp");
  testing::TempDir terminal;
  writeText(terminal / "yt-dlp", "#!/bin/sh\necho 2026.01.01\n");
  ::chmod((terminal / "yt-dlp").c_str(), 0755);
  const char* inherited = std::getenv("PATH");
  auto run = testing::runNm(
      home(), {"doctor"},
      {{"PATH", terminal.path() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin")}});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_FALSE(has(run.out, terminal.path())) << run.out;
  // What the host finds in the fixed folders and on launchd's PATH, as this machine has them.
  std::string told = "downloads fail with \"tavolin Video Downloader could not find yt-dlp.";
  for (const char* folder :
       {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::string path = std::string(folder) + "/yt-dlp";
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(path.c_str(), X_OK) == 0) {
      told = "the host falls back to " + path;
      break;
    }
  }
  EXPECT_TRUE(has(run.out, told)) << told << "\n" << run.out;
}

// On an Apple Silicon Mac a tool without an arm64 slice runs under Rosetta, until macOS 28 ends
// it: the doctor says so under the tool's line, and the installation stays healthy. The tools here
// are scripts (and Debian's ffprobe, an ELF program, where installed); the machine is faked.
TEST_F(NmDoctor, OnAppleSiliconToolsWithoutArm64CodeAreToldAndAreNoProblem) {
  install();
  struct Case {
    std::string machine;
    bool told;
  } cases[] = {{"arm64", true}, {"x86_64", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    auto run = testing::runNm(home(), {"doctor"}, {{"TAVOLIN_TEST_HOST_ARCHITECTURE", c.machine}},
                              testing::nmWithFakesBinary);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const auto lines = statusLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("all ") && lines.back().ends_with(" checks passed"))
        << run.out;
    EXPECT_FALSE(has(run.out, "mend:")) << run.out;
    for (const std::string tool : {"yt-dlp", "ffmpeg", "ffprobe"}) {
      const std::string told = block(run.out, "ok       tool " + tool + ": ");
      ASSERT_FALSE(told.empty()) << run.out;
      // Each a line of its own under the tool's.
      const std::vector<std::string> notes = {
          app() + "/bin/" + tool + " is ",
          "Apple ends Rosetta for general use with macOS 28, due in 2027: an x86-64 " + tool +
              " will not run from then on",
          "to be sure it runs natively: install the current package"};
      for (const auto& note : notes) EXPECT_EQ(has(told, "\n" + note), c.told) << told;
    }
  }
}

TEST_F(NmDoctor, AManagedPolicyAgainstUserLevelHostsIsNamedWhereTheManifestIsRight) {
  install();
  // As device management writes it: a binary property list among other policies.
  const auto plists = testing::plistBytes(
      {"{'HomepageLocation': 'https://example.org', 'NativeMessagingUserLevelHosts': False}"});
  ASSERT_EQ(plists.size(), 1u);
  const std::string root = homes_ / "system";
  const std::string managed = root + "/Library/Managed Preferences";
  fs::create_directories(managed);
  writeText(managed + "/com.google.Chrome.plist", plists[0].binary);
  const testing::Variables seam = {{"TAVOLIN_TEST_PROGRAM_ROOT", root}};

  auto run = testing::runNm(home(), {"doctor"}, seam, testing::nmWithFakesBinary);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const std::string chromePolicy =
      block(run.out, "problem  Google Chrome policy: user-level hosts turned off");
  EXPECT_TRUE(has(chromePolicy,
                  "/com.google.Chrome.plist sets NativeMessagingUserLevelHosts to "
                  "false"))
      << run.out;
  EXPECT_TRUE(has(chromePolicy, notFound + ", although the manifest is right\nmend: ")) << run.out;
  EXPECT_TRUE(has(run.out, "ok       Microsoft Edge policy: no managed preferences")) << run.out;
  EXPECT_TRUE(has(run.out, "ok       Google Chrome manifest: ")) << run.out;

  // The product reads the system's own folder whatever the environment says.
  auto product = testing::runNm(home(), {"doctor"}, seam);
  EXPECT_TRUE(has(product.out, "ok       Google Chrome policy: no managed preferences"))
      << product.out;
}

// A blocklist is told with the file and the policy that set it, what the extension is then told,
// and who can lift it; an allowlist that names the host lifts it.
TEST_F(NmDoctor, AManagedBlocklistIsNamedWithTheBrowsersWordsAndWhoCanLiftIt) {
  install();
  const std::string host = "com.tavolin.video_downloader_macos";
  const auto plists = testing::plistBytes(
      {"{'HomepageLocation': 'https://example.org', 'NativeMessagingBlocklist': ['*']}",
       "{'NativeMessagingBlocklist': ['*'], 'NativeMessagingAllowlist': ['" + host + "']}"});
  ASSERT_EQ(plists.size(), 2u);
  const std::string root = homes_ / "system";
  const std::string managed = root + "/Library/Managed Preferences";
  fs::create_directories(managed);
  writeText(managed + "/com.google.Chrome.plist", plists[0].binary);
  writeText(managed + "/com.microsoft.Edge.plist", plists[1].xml);

  auto run = testing::runNm(home(), {"doctor"}, {{"TAVOLIN_TEST_PROGRAM_ROOT", root}},
                            testing::nmWithFakesBinary);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(block(run.out, "problem  Google Chrome policy: "),
            "problem  Google Chrome policy: this host is blocked\n" + managed +
                "/com.google.Chrome.plist sets NativeMessagingBlocklist to a list of 1 name with "
                "\"*\", every host: the browser blocks every host that NativeMessagingAllowlist "
                "does not name, this one (" +
                host +
                ") among them\nthe browser reports \"Access to the native messaging host was "
                "disabled by the system administrator.\"\nmend: the policy is set by the "
                "organisation that manages this Mac: ask its administrator to add " +
                host + " to NativeMessagingAllowlist; nothing you can change on this Mac lifts it")
      << run.out;
  EXPECT_TRUE(has(run.out,
                  "ok       Microsoft Edge policy: user-level hosts allowed, this host is "
                  "exempt from the blocklist\n"))
      << run.out;
  EXPECT_EQ(statusLines(run.out).back(), "1 of 13 checks found problems") << run.out;
}

}  // namespace
}  // namespace tavolin
