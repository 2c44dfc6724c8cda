// tavolin-nm doctor on an installation made by the real installer in a throwaway home, healthy
// and then with each fault a user's complaint comes from. The tools are small scripts (yt-dlp
// released today; an ffmpeg that lists its encoders as a macOS build does) and Debian's ffprobe
// where installed.

#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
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
#include "e2e/support/terminal_run.h"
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

// Chromium's words, as the browser tests (tests/browser) read them.
const std::string notFound = "the browser reports \"Specified native messaging host not found.\"";
const std::string exited =
    "the browser reports \"Native host has exited.\" or \"Error when communicating with the "
    "native messaging host.\"";
const std::string notStarted =
    exited + " (Chrome on macOS may say \"Failed to start native messaging host.\")";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The yt-dlp installed here is dated today, a later release than the package of this build
// ships: a mend that sends the user to install.command says to update it again afterwards.
const std::string updateAgain =
    "; that puts back the package's older yt-dlp, so then run this in Terminal:\n"
    "tavolin-nm update-tools";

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

// Whether the report's verdict is "<problems> of <any count><rest>".
bool verdictIs(const std::string& out, int problems, const std::string& rest) {
  const auto lines = statusLines(out);
  const std::string start = std::to_string(problems) + " of ";
  return !lines.empty() && lines.back().starts_with(start) && lines.back().ends_with(rest) &&
         lines.back().find_first_not_of("0123456789", start.size()) ==
             lines.back().size() - rest.size();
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
  ASSERT_EQ(lines.size(), 16u) << run.out;
  EXPECT_EQ(lines.front(), "tavolin-nm doctor: " + app());
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("ok       ")) << lines[i];
  EXPECT_EQ(lines.back(), "all 14 checks passed");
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
       "problem  Google Chrome manifest: the browser cannot start the host it names",
       {"is not executable (mode 0600)\n" + notStarted,
        "also round trip: the host is not an executable file\nmend: "}},
      {"origin the host refuses",
       [&] {
         edit(chrome(), std::string(allowedOrigins[0]),
              "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
       },
       "problem  Google Chrome manifest: the extension is not allowed to use the host",
       {"\"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\", which this host refuses (it "
        "exits at once)\n" +
            exited,
        "also round trip: the host does not answer\nmend: "}},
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
       {"cannot start the host: ", notStarted}},
      {"tool not executable",
       [&] { ::chmod((app() + "/bin/ffprobe").c_str(), 0644); },
       "problem  tool ffprobe: not executable",
       {app() + "/bin/ffprobe is not executable (mode 0644)",
        "mend: run this in Terminal:\nchmod 700 '"}},
      {"yt-dlp 120 days old",
       [&] { writeText(app() + "/bin/yt-dlp", ytDlpOfDaysAgo(120)); },
       "problem  yt-dlp age: yt-dlp ",
       {" days old\nsites change often", "mend: run this in Terminal:\ntavolin-nm update-tools"}},
      {"tool missing",
       [&] { fs::remove(app() + "/bin/yt-dlp"); },
       "problem  tool yt-dlp: missing",
       {app() + "/bin/yt-dlp is missing"}},
      {"folder not writable",
       [&] { ::chmod(app().c_str(), 0500); },
       "problem  application folder: mode 0500, not writable",
       {std::string("\n") + app() + "\nits mode is 0500, not 0700", "you cannot write to it",
        "mend: run this in Terminal:\nchmod 700 '"}},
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
        "mend: the work folders, partial files and unfinished copies of jobs that are over are "
        "removed when you run this in Terminal:\ntavolin-nm clean\nthe extension shows those "
        "downloads as stopped"}},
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
            "1 of 13 checks found problems (7 more fail because of it)")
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
            "1 of 13 checks found problems (3 more fail because of it)")
      << run.out;
}

// A manifest that lists an origin the host was not built for makes the browser start the host
// for that extension, which it refuses: the round trip with that origin fails because of the
// manifest and is told under it. A round trip that fails for the built-in origins as well is a
// problem of its own.
TEST_F(NmDoctor, ARoundTripFailingOnlyForAnOriginAManifestListsIsToldUnderIt) {
  install();
  const std::string stranger = "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/";
  edit(chrome(), std::string(allowedOrigins[0]), stranger);
  auto run = doctor();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(block(run.out, "problem  Google Chrome manifest: "),
            "problem  Google Chrome manifest: the extension is not allowed to use the host\n" +
                chrome() + "\nit does not allow the extension \"" + std::string(allowedOrigins[0]) +
                "\"\nthe browser reports \"Access to the specified native messaging host is "
                "forbidden.\"\nit allows \"" +
                stranger + "\", which this host refuses (it exits at once)\n" + exited +
                "\nalso round trip: the host does not answer\nmend: run install.command "
                "(tavolin-host install) from the unpacked package again" +
                updateAgain)
      << run.out;
  EXPECT_TRUE(verdictIs(run.out, 1, " checks found problems (1 more fails because of it)"))
      << run.out;

  writeText(app() + "/tavolin-host", "#!/bin/sh\nexit 6\n");
  run = doctor();
  const std::string roundTrip = block(run.out, "problem  round trip: the host does not answer");
  EXPECT_TRUE(has(roundTrip, "with \"" + std::string(allowedOrigins[0]) + "\", \"")) << run.out;
  EXPECT_FALSE(has(block(run.out, "problem  Google Chrome manifest: "), "also round trip"))
      << run.out;
  EXPECT_TRUE(verdictIs(run.out, 2, " checks found problems")) << run.out;
}

// An application folder that belongs to another user (the installer run with sudo, say) keeps us
// from the host and the tools in it: one problem, whose chown mends the rest, which are told under
// it. Run as root, the folder and what it holds are given to nobody; run as nobody (setpriv), the
// home is nobody's and the folder root's, which nobody cannot open.
TEST_F(NmDoctor, AnApplicationFolderOfAnotherUserIsOneProblemWithOneMend) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  const auto chownAll = [](const std::string& top, uid_t user) {
    ASSERT_EQ(::lchown(top.c_str(), user, static_cast<gid_t>(-1)), 0) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top))
      ASSERT_EQ(::lchown(entry.path().c_str(), user, static_cast<gid_t>(-1)), 0) << entry.path();
  };
  const auto expected = [&](uid_t owner, uid_t us, const std::string& what) {
    return "problem  application folder: not yours, not readable, not writable\n" + app() +
           "\nit belongs to user " + std::to_string(owner) + ", not to you (user " +
           std::to_string(us) +
           ")\nyou cannot open it, so neither the browser nor the host can reach what it holds\n"
           "you cannot write to it, so downloads cannot record their progress and fail\n" +
           what + "mend: run this in Terminal:\nsudo chown -R \"$(id -un)\" '" + app() + "'";
  };
  const std::string verdict = " checks found problems (7 more fail because of it)";

  install();
  chownAll(app(), nobody->pw_uid);
  auto run = doctor();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(block(run.out, "problem  application folder: "),
            expected(nobody->pw_uid, 0,
                     "also Google Chrome manifest: the browser cannot start the host it names\n"
                     "also Microsoft Edge manifest: the browser cannot start the host it names\n"
                     "also tool yt-dlp: not executable\nalso tool ffmpeg: not executable\n"
                     "also ffmpeg encoder: not checked without a working ffmpeg\n"
                     "also tool ffprobe: not executable\n"
                     "also round trip: the host is not an executable file\n"))
      << run.out;
  EXPECT_EQ(run.out.find("mend:"), run.out.rfind("mend:")) << run.out;
  EXPECT_TRUE(verdictIs(run.out, 1, verdict)) << run.out;

  if (!fs::exists("/usr/bin/setpriv")) return;
  install();
  ::chmod(homes_.path().c_str(), 0755);
  chownAll(home(), nobody->pw_uid);
  chownAll(app(), 0);
  const std::string id = std::to_string(nobody->pw_uid);
  const std::string group = std::to_string(nobody->pw_gid);
  testing::ProcessOptions asNobody;
  asNobody.arguments = {"--reuid=" + id, "--regid=" + group, "--clear-groups", testing::nmBinary,
                        "doctor"};
  asNobody.environment =
      testing::environmentWith({{"HOME", home()}, {"PATH", "/usr/bin:/bin"}, {"COLUMNS", "9999"}});
  auto ran = testing::runProcess("/usr/bin/setpriv", asNobody);
  ASSERT_TRUE(ran.ok()) << ran.error().message();
  run = ran.value();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(block(run.out, "problem  application folder: "),
            expected(0, nobody->pw_uid,
                     "also Google Chrome manifest: the browser cannot find the host through it\n"
                     "also Microsoft Edge manifest: the browser cannot find the host through it\n"
                     "also tool yt-dlp: missing\nalso tool ffmpeg: missing\n"
                     "also ffmpeg encoder: not checked without a working ffmpeg\n"
                     "also tool ffprobe: missing\nalso round trip: the host is missing\n"))
      << run.out;
  EXPECT_TRUE(verdictIs(run.out, 1, verdict)) << run.out;
}

// Every download that is not MP4 is re-encoded with ffmpeg's h264_videotoolbox, which only a
// macOS build of ffmpeg has: the doctor asks the installed ffmpeg for its encoders.
TEST_F(NmDoctor, AnFfmpegWithoutTheVideoToolboxEncoderIsAProblemWithItsMend) {
  const std::string ffmpeg = app() + "/bin/ffmpeg";
  const std::string listing = ffmpeg + " -hide_banner -encoders";
  const std::string why = "videos that are not MP4 (WebM, VP9) are re-encoded to MP4 with ";
  const std::string reinstall =
      "run install.command (tavolin-host install) from the unpacked package again" + updateAgain;
  const std::string mend = "mend: " + reinstall;
  const std::string encoderMend = "mend: the package's ffmpeg has h264_videotoolbox: " + reinstall;
  struct Case {
    std::string label;
    std::string ffmpeg;  // the installed ffmpeg
    std::string block;   // the block that must hold the check, whole
    std::string verdict;
    bool shortLimit = false;  // tavolin-nm with the test seams, its time limits cut short
  };
  std::vector<Case> cases = {
      {"listed", ffmpegAnswering(macList),
       "ok       ffmpeg encoder: h264_videotoolbox\n" + why + "it", "all 14 checks passed"},
      {"not listed", ffmpegAnswering(debianList),
       "problem  ffmpeg encoder: no h264_videotoolbox\n" + listing +
           " does not list h264_videotoolbox\n" + why +
           "that encoder, so their downloads fail\nthe extension shows \"Download failed.\" for "
           "them\n" +
           encoderMend,
       "1 of 14 checks found problems"},
      {"the listing fails", ffmpegAnswering("echo 'Unrecognized option' >&2; exit 1"),
       "problem  ffmpeg encoder: the encoders cannot be listed\n" + listing +
           " failed (exit status 1)\n" + why +
           "h264_videotoolbox: without it their downloads fail\n" + encoderMend,
       "1 of 14 checks found problems"},
      {"the listing never ends", ffmpegAnswering("exec sleep 30"),
       "problem  ffmpeg encoder: the encoders cannot be listed\n" + listing +
           " did not finish within 15 s\n" + why +
           "h264_videotoolbox: without it their downloads fail\n" + encoderMend,
       "1 of 14 checks found problems", true},
      // An ffmpeg that does not work cannot tell: the encoder is told under it, with its mend.
      {"ffmpeg fails", "#!/bin/sh\nexit 3\n",
       "problem  tool ffmpeg: fails\n" + ffmpeg +
           "\nffmpeg -version failed (exit status 3)\nalso ffmpeg encoder: not checked without a "
           "working ffmpeg\n" +
           mend,
       "1 of 14 checks found problems (1 more fails because of it)"},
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
  EXPECT_EQ(statusLines(run.out).back(), "all 14 checks passed") << run.out;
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
  EXPECT_EQ(statusLines(run.out).back(), "all 14 checks passed") << run.out;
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
  EXPECT_EQ(statusLines(run.out).back(), "1 of 14 checks found problems") << run.out;
}

// The report without the terminal's colour codes.
std::string withoutColours(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i = text.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// The words of a text, whatever the blanks and line breaks between them.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ' && c != '\n') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The doctor's lines fit the terminal they are shown on, read from it as a terminal window shows
// them, at 80 and at 40 columns, and a report written to a pipe fits 80: what is wrapped goes on
// below, indented as the line it belongs to; a path or a command the user is to copy stands whole
// on a line of its own, the only kind of line that may be wider. Nothing is lost or moved.
TEST_F(NmDoctor, ItsLinesFitTheTerminalWithPathsAndCommandsWhole) {
  install();
  const std::string ffprobe = app() + "/bin/ffprobe";
  ::chmod(ffprobe.c_str(), 0644);
  fs::remove(chrome());
  const std::string brave = "BraveSoftware/Brave-Browser";
  fs::create_directories(home() + "/Library/Application Support/" + brave);
  // What the user is to type, as the search path finds tavolin-nm.
  const std::vector<std::string> commands = {
      "chmod 700 '" + ffprobe + "'", "tavolin-nm update-tools", "tavolin-nm register brave"};
  const std::vector<std::string> paths = {app(),
                                          chrome(),
                                          edge(),
                                          manifest(brave),
                                          ffprobe,
                                          app() + "/bin/yt-dlp",
                                          app() + "/bin/ffmpeg",
                                          app() + "/tavolin-host"};
  const auto among = [](const std::vector<std::string>& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
  };

  const auto wide = doctor();
  ASSERT_EQ(wide.exitCode, 1) << wide.out;
  const char* inherited = std::getenv("PATH");
  std::vector<std::string> environment = {"HOME=" + home(), "TERM=xterm",
                                          "PATH=" + testing::nmPathFolder(testing::nmBinary) + ":" +
                                              (inherited != nullptr ? inherited : "/usr/bin:/bin")};
  for (std::size_t width : {80u, 40u}) {
    SCOPED_TRACE(width);
    const auto shown = testing::runOnTerminal(testing::nmBinary, {"doctor"}, environment,
                                              static_cast<unsigned short>(width));
    EXPECT_EQ(shown.exitCode, 1) << shown.shown;
    const std::string report = withoutColours(shown.shown);
    EXPECT_NE(report, shown.shown) << "no colours on a terminal";
    EXPECT_EQ(wordsOf(report), wordsOf(wide.out)) << report;
    const auto lines = linesOf(report);
    ASSERT_GE(lines.size(), 3u);
    if (width == 40) {
      EXPECT_GT(lines.size(), linesOf(wide.out).size() + 20) << report;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::size_t text = line.find_first_not_of(' ');
      ASSERT_NE(text, std::string::npos) << "a blank line";
      const std::string shownText = line.substr(text);
      if (text == 11) {
        EXPECT_TRUE(among(commands, shownText)) << line;
        continue;
      }
      // A line of its own: the heading, a status line or the verdict; else one below them.
      const bool top = i == 0 || i + 1 == lines.size() || line.starts_with("ok       ") ||
                       line.starts_with("problem  ");
      EXPECT_EQ(text, top ? 0u : 9u) << line;
      if (line.size() > width) {
        EXPECT_TRUE(among(paths, shownText)) << line;
      }
    }
    for (const auto& command : commands)
      EXPECT_TRUE(among(lines, "           " + command)) << command << "\n" << report;
    // The report for a pipe is the one for a terminal of 80 columns.
    if (width == 80) {
      const auto written = testing::runNm(home(), {"doctor"}, {{"COLUMNS", ""}});
      EXPECT_EQ(written.out, report);
    }
  }
}

// Running install.command again puts the package's yt-dlp back: where the installed one is a
// later release than the one this build's package ships, a mend that sends the user to
// install.command says to update it again afterwards, with tavolin-nm named as it can be run.
TEST_F(NmDoctor, AReinstallThatWouldPutAnOlderYtDlpBackSaysToUpdateItAgain) {
  std::string packaged;
  for (const auto& line : linesOf(readText(TAVOLIN_SOURCE_DIR "/package/tools.lock")))
    if (line.starts_with("yt-dlp ")) packaged = wordsOf(line).at(1);
  ASSERT_FALSE(packaged.empty());
  const std::string reinstall =
      "mend: run install.command (tavolin-host install) from the unpacked package again";
  std::string installedNm = "\"";
  installedNm.append(app()).append("/tavolin-nm\"");
  struct Case {
    std::string label;
    std::string version;  // what the installed yt-dlp tells; empty: it is missing
    bool found = true;    // whether the search path finds tavolin-nm
    std::string mend;     // the manifest's
  } cases[] = {
      {"a later date", "2999.12.31", true, reinstall + updateAgain},
      {"a later release the same day", packaged + ".1", true, reinstall + updateAgain},
      {"tavolin-nm not on the search path", "2999.12.31", false,
       reinstall + updateAgain.substr(0, updateAgain.rfind('\n') + 1) + installedNm +
           " update-tools"},
      {"the package's own", packaged, true, reinstall},
      {"an older one", "2020.01.01", true, reinstall},
      {"none", "", true, reinstall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install();
    fs::copy_file(testing::nmBinary, app() + "/tavolin-nm");
    ::chmod((app() + "/tavolin-nm").c_str(), 0755);
    const std::string ytDlp = app() + "/bin/yt-dlp";
    if (c.version.empty())
      fs::remove(ytDlp);
    else
      writeText(ytDlp, "#!/bin/sh\necho " + c.version + "\n");
    fs::remove(chrome());
    auto run = c.found ? doctor() : testing::runNm(home(), {"doctor"}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const std::string found = block(run.out, "problem  Google Chrome manifest: missing");
    EXPECT_TRUE(found.ends_with("\n" + c.mend)) << found;
  }
}

}  // namespace
}  // namespace tavolin
