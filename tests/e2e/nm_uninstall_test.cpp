// tavolin-nm uninstall on an installation made by the real installer in a throwaway home, with
// the support tool copied beside the host as install.command puts it: what goes, what stays
// (job files, videos, anything that is not ours), and the refusal while a job runs.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/installation.h"
#include "e2e/support/nm_run.h"
#include "jobs/leftovers.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/process.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::linesOf;
using testing::readText;
using testing::writeText;

const std::string doneID = "0123456789abcdef0123456789abcdef";
const std::string otherID = "fedcba9876543210fedcba9876543210";
const std::string uninstalled =
    "tavolin Video Downloader is uninstalled; the videos it saved stay where they are";
// Once the installed tavolin-nm that ran is gone, no tavolin-nm is left to name.
const std::string incomplete =
    "not everything could be removed: see the lines above, mend what they name and run "
    "uninstall again with the package's tavolin-nm";
const std::string incompleteAll =
    "not everything could be removed: see the lines above, mend what they name and run "
    "uninstall --all again with the package's tavolin-nm";

// Every entry below root that is not a folder, by its path below root; links are not followed.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() || entry.is_symlink())
      found.insert(entry.path().lexically_relative(root).string());
  }
  return found;
}

class NmUninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makePackage(package_.path(), "#!/bin/sh\necho 1.0\n");
    fs::create_directories(home());
    install();
  }

  // Installs as install.command does: the host's install mode, then tavolin-nm beside it.
  void install() {
    ASSERT_NO_FATAL_FAILURE(testing::installFrom(package_.path(), home()));
    fs::copy_file(testing::nmBinary, installedNm());
    ::chmod(installedNm().c_str(), 0700);
  }

  // tavolin-nm uninstall, run from its installed copy while there is one.
  testing::ProcessResult uninstall(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"uninstall"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!fs::exists(installedNm())) return testing::runNm(home(), args);
    testing::ProcessOptions options;
    options.arguments = args;
    options.environment = testing::environmentWith({{"HOME", home()}});
    auto run = testing::runProcess(installedNm(), options);
    EXPECT_TRUE(run.ok());
    return run.ok() ? run.value() : testing::ProcessResult{};
  }

  std::string home() const { return homes_ / "home"; }
  std::string support() const { return home() + "/Library/Application Support"; }
  std::string app() const { return support() + "/TavolinVideoDownloader"; }
  std::string installedNm() const { return app() + "/tavolin-nm"; }
  std::string manifest(const std::string& hostsFolderParent) const {
    return support() + "/" + hostsFolderParent + "/NativeMessagingHosts/" +
           testing::manifestFileName;
  }
  std::string chrome() const { return manifest("Google/Chrome"); }
  std::string edge() const { return manifest("Microsoft Edge"); }
  std::string chromium() const { return manifest("Chromium"); }
  std::string brave() const { return manifest("BraveSoftware/Brave-Browser"); }

  // A manifest for another browser, as registering with it writes one.
  void registerWith(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(chrome(), path);
  }

  // A download that failed: its job files (status, destination, lock) and its failure log.
  void failedJob(const std::string& id, const std::string& destination) {
    writeText(app() + "/" + id + ".status", R"({"state":"error","message":"Download failed."})");
    writeText(app() + "/" + id + ".directory", destination);
    writeText(app() + "/" + id + ".lock", "");
    writeText(app() + "/" + id + ".log",
              "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n"
              "The downloader exited with status 1.\n");
  }

  // A download that is over: its job files (status, destination, lock) and its video.
  void finishedJob(const std::string& id, const std::string& destination) {
    fs::create_directories(destination);
    writeText(destination + "/clip 20240501-1234567890.mp4", "video");
    writeText(app() + "/" + id + ".status", R"({"state":"done","filesExist":true})");
    writeText(app() + "/" + id + ".directory", destination);
    writeText(app() + "/" + id + ".lock", "");
  }

  testing::TempDir package_, homes_;
};

TEST_F(NmUninstall, KeepsJobFilesAndVideosThenAllTakesTheJobFilesToo) {
  registerWith(chromium());
  registerWith(brave());
  const std::string downloads = home() + "/Downloads";
  finishedJob(doneID, downloads);
  failedJob(otherID, downloads);
  // What the job left (a worker killed before it could tidy up), a cookie file of a resolve
  // killed likewise, and a half-written copy of a tool.
  const std::string workFolder = downloads + "/.tavolin-" + doneID + "-Ab12Cd";
  fs::create_directories(workFolder);
  writeText(workFolder + "/clip.mp4.part", std::string(3000, 'p'));
  writeText(app() + "/cookies-Xy12Zz", "# Netscape HTTP Cookie File\n");
  writeText(app() + "/bin/.tavolin-Qw12Er", "half a tool");

  auto run = uninstall();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(linesOf(run.out),
            (std::vector<std::string>{
                "tavolin-nm uninstall: " + app(),
                "removed " + chrome(),
                "removed " + edge(),
                "removed " + chromium(),
                "removed " + brave(),
                "removed " + app() + "/tavolin-host",
                "removed " + app() + "/tavolin-nm",
                "removed " + app() + "/bin/yt-dlp",
                "removed " + app() + "/bin/ffmpeg",
                "removed " + app() + "/bin/ffprobe",
                "removed " + app() + "/bin/.tavolin-Qw12Er",
                "removed " + app() + "/bin",
                "kept 8 job files in " + app() +
                    "; tavolin-nm is no longer installed to remove them: run uninstall --all "
                    "with the package's tavolin-nm, or remove the folder by hand:",
                "  rm -rf \"" + app() + "\"",
                uninstalled,
            }));
  const std::string appBelowHome = "Library/Application Support/TavolinVideoDownloader/";
  EXPECT_EQ(filesBelow(home()), (std::set<std::string>{
                                    appBelowHome + doneID + ".status",
                                    appBelowHome + doneID + ".directory",
                                    appBelowHome + doneID + ".lock",
                                    appBelowHome + otherID + ".status",
                                    appBelowHome + otherID + ".directory",
                                    appBelowHome + otherID + ".lock",
                                    appBelowHome + otherID + ".log",
                                    appBelowHome + "cookies-Xy12Zz",
                                    "Downloads/clip 20240501-1234567890.mp4",
                                    "Downloads/.tavolin-" + doneID + "-Ab12Cd/clip.mp4.part",
                                }));
  // The browsers' folders of hosts are theirs: only our manifest went.
  EXPECT_TRUE(fs::is_directory(fs::path(chrome()).parent_path()));
  EXPECT_TRUE(fs::is_directory(fs::path(brave()).parent_path()));

  run = uninstall({"--all"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(linesOf(run.out), (std::vector<std::string>{
                                  "tavolin-nm uninstall: " + app(),
                                  "removed work folder " + workFolder + " (2.9 KiB)",
                                  "removed 8 job files from " + app(),
                                  "removed " + app(),
                                  uninstalled,
                              }));
  EXPECT_EQ(filesBelow(home()), (std::set<std::string>{"Downloads/clip 20240501-1234567890.mp4"}));

  run = uninstall({"--all"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "tavolin-nm uninstall: " + app() +
                         "\nnothing to remove: tavolin Video Downloader was not installed for "
                         "this user\n");
}

TEST_F(NmUninstall, RefusesAndRemovesNothingWhileAJobRuns) {
  struct Case {
    std::string label;
    std::function<std::optional<testing::ChildProcess>()> start;  // the running job, if a process
  } cases[] = {
      {"a worker holds its lock",
       [&]() -> std::optional<testing::ChildProcess> {
         auto holder = testing::ChildProcess::start(
             TAVOLIN_TEST_HELPER, {.arguments = {"hold-lock", app() + "/" + otherID + ".lock"}});
         EXPECT_TRUE(holder.ok());
         if (!holder.ok()) return std::nullopt;
         EXPECT_EQ(holder.value().readLine(), "locked");
         return std::move(holder.value());
       }},
      {"a worker about to take its lock",
       [&]() -> std::optional<testing::ChildProcess> {
         writeText(app() + "/" + otherID + ".status", R"({"state":"running"})");
         writeText(app() + "/" + otherID + ".directory", home());
         return std::nullopt;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    finishedJob(doneID, home() + "/Downloads");  // over: it does not count
    auto running = c.start();
    const auto before = filesBelow(home());
    for (const auto& all : {std::vector<std::string>{}, std::vector<std::string>{"--all"}}) {
      auto run = uninstall(all);
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_EQ(run.out, "tavolin-nm uninstall: " + app() + "\n");
      // Run from its installed copy, which the search path does not find, the hint names that.
      EXPECT_EQ(run.err,
                "tavolin-nm: 1 job is still running, so nothing was removed: cancel it (in the "
                "extension, or with \"" +
                    installedNm() +
                    "\" cancel ID) or wait until it ends, then run uninstall again\n  running: " +
                    otherID + "\n");
      EXPECT_EQ(filesBelow(home()), before);
    }
    if (running) {
      running->finish();
      // Its worker gone, the job is over and no longer holds anything back.
      auto run = uninstall();
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(linesOf(run.out).back(), uninstalled);
    }
    fs::remove_all(home());
    fs::create_directories(home());
    install();
  }
}

TEST_F(NmUninstall, LeavesWhatIsNotOursAndSaysSo) {
  const std::string outside = homes_ / "outside";
  fs::create_directories(outside + "/tools");
  writeText(outside + "/manifest.json", "someone else's");
  writeText(outside + "/tools/yt-dlp", "someone else's yt-dlp");
  writeText(outside + "/ffmpeg", "someone else's ffmpeg");
  const std::string bin = app() + "/bin";
  struct Case {
    std::string label;
    std::function<void()> plant;
    std::vector<std::string> lines;   // what the report says, in order, between its first line
                                      // and its last, of lines starting with "left" or "kept"
    std::set<std::string> remaining;  // below the application folder
  } cases[] = {
      {"links and a folder in our names",
       [&] {
         fs::remove(chrome());
         fs::create_symlink(outside + "/manifest.json", chrome());
         fs::remove(bin + "/ffmpeg");
         fs::create_symlink(outside + "/ffmpeg", bin + "/ffmpeg");
         fs::remove(app() + "/tavolin-host");
         fs::create_directory(app() + "/tavolin-host");
         writeText(app() + "/tavolin-host/inside", "");
         writeText(bin + "/notes.txt", "the user's");
       },
       {"left " + chrome() + ": a symbolic link, not a manifest",
        "left " + app() + "/tavolin-host: a folder, not a file it installed",
        "left " + bin + "/ffmpeg: a symbolic link, not a file it installed",
        "kept " + bin + ": other files are in it"},
       {"tavolin-host/inside", "bin/ffmpeg", "bin/notes.txt"}},
      {"the tool folder a link",
       [&] {
         fs::remove_all(bin);
         fs::create_directory_symlink(outside + "/tools", bin);
       },
       {"left " + bin + ": a symbolic link, not the tool folder"},
       {"bin"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.plant();
    auto run = uninstall();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<std::string> told;
    for (const auto& line : linesOf(run.out))
      if (line.starts_with("left ") || line.starts_with("kept ")) told.push_back(line);
    EXPECT_EQ(told, c.lines) << run.out;
    EXPECT_EQ(linesOf(run.out).back(), incomplete);
    EXPECT_EQ(filesBelow(app()), c.remaining);
    EXPECT_EQ(readText(outside + "/manifest.json"), "someone else's");
    EXPECT_EQ(readText(outside + "/tools/yt-dlp"), "someone else's yt-dlp");
    EXPECT_EQ(readText(outside + "/ffmpeg"), "someone else's ffmpeg");
    fs::remove_all(home());
    fs::create_directories(home());
    install();
  }
}

TEST_F(NmUninstall, AllKeepsAnApplicationFolderThatHoldsOtherFiles) {
  writeText(app() + "/notes.txt", "the user's");
  auto run = uninstall({"--all"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "kept " + app() + ": other files are in it");
  EXPECT_EQ(lines.back(), uninstalled);
  EXPECT_EQ(filesBelow(app()), (std::set<std::string>{"notes.txt"}));
}

TEST_F(NmUninstall, AFileThatCannotBeRemovedIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove from any folder";
  ::chmod(app().c_str(), 0500);
  auto run = uninstall({"--all"});
  ::chmod(app().c_str(), 0700);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::string host = app() + "/tavolin-host";
  EXPECT_NE(run.out.find("could not remove " + host + ": unlink " + host + ": "), std::string::npos)
      << run.out;
  // The installed tavolin-nm could not be removed either: it runs uninstall again.
  EXPECT_EQ(linesOf(run.out).back(),
            "not everything could be removed: see the lines above, mend what they name and run \"" +
                installedNm() + "\" uninstall --all again");
  EXPECT_TRUE(fs::exists(host));
}

// Once the installed tavolin-nm is gone, the hint for the job files kept names what can still
// run it, and what it names works: this very program where it is another file (a copy in the
// package), by its bare name where the search path finds it; else the folder's removal by hand.
TEST_F(NmUninstall, TheJobFilesHintNamesWhatCanStillRunIt) {
  const std::string packageCopy = package_ / "tavolin-nm";
  fs::copy_file(testing::nmBinary, packageCopy);
  ::chmod(packageCopy.c_str(), 0755);
  const std::string searchPath = testing::nmPathFolder(testing::nmBinary) + ":/usr/bin:/bin";
  struct Case {
    std::string label;
    std::function<testing::ProcessResult()> run;
    std::string hint;     // what the line of the kept job files ends with
    std::string command;  // the hint's command, run with the search path above
  } cases[] = {
      {"the installed copy, which goes", [&] { return uninstall(); },
       "; tavolin-nm is no longer installed to remove them: run uninstall --all with the "
       "package's tavolin-nm, or remove the folder by hand:\n  rm -rf \"" +
           app() + "\"",
       "rm -rf \"" + app() + "\""},
      {"the package's copy",
       [&] {
         testing::ProcessOptions options;
         options.arguments = {"uninstall"};
         options.environment = testing::environmentWith({{"HOME", home()}});
         auto run = testing::runProcess(packageCopy, options);
         EXPECT_TRUE(run.ok());
         return run.ok() ? run.value() : testing::ProcessResult{};
       },
       " (" + packageCopy + " uninstall --all removes them)", packageCopy + " uninstall --all"},
      {"the one the search path finds", [&] { return testing::runNm(home(), {"uninstall"}); },
       " (tavolin-nm uninstall --all removes them)", "tavolin-nm uninstall --all"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    finishedJob(doneID, home() + "/Downloads");
    auto run = c.run();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\nkept 3 job files in " + app() + c.hint + "\n" + uninstalled + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(installedNm()));

    testing::ProcessOptions shell;
    shell.arguments = {"-c", c.command};
    shell.environment = testing::environmentWith({{"HOME", home()}, {"PATH", searchPath}});
    auto followed = testing::runProcess("/bin/sh", shell);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.value().exitCode, 0) << followed.value().out << followed.value().err;
    EXPECT_FALSE(fs::exists(app()));
    fs::remove_all(home());
    fs::create_directories(home());
    install();
  }
}

// A job's work folder on a card whose write protection is on, beside more partial files of dead
// jobs than one search takes: uninstall --all ends, says what it kept and why, and keeps the
// destination file that names the card, so that the doctor and a later uninstall still find
// them. A name beside a work folder that differs from one only in the character after the ID is
// not ours and stays.
TEST_F(NmUninstall, AllEndsAndKeepsWhatFindsALeftoverThatCannotBeRemoved) {
  if (::access("/usr/bin/timeout", X_OK) != 0) GTEST_SKIP() << "no timeout program here";
  const std::string card = home() + "/Card";
  const std::string downloads = home() + "/Downloads";
  finishedJob(doneID, card);
  failedJob(otherID, downloads);
  const std::string stuck = card + "/.tavolin-" + doneID + "-Ab12Cd";
  fs::create_directories(stuck);
  writeText(stuck + "/clip.mp4.part", std::string(2048, 'p'));
  // Of jobs whose job files are gone; their names sort after the work folder's.
  constexpr std::size_t stuckPartials = maxLeftoversAtOnce;
  std::vector<std::string> partialLines;
  for (std::size_t n = 0; n < stuckPartials; ++n) {
    std::string id = std::to_string(n);
    id.insert(0, 32 - id.size(), 'f');
    const std::string partial = card + "/.tavolin-" + id + "-Ab12Cd.partial";
    writeText(partial, "p");
    partialLines.push_back("kept partial file " + partial +
                           " (1 B), which could not be removed: unlink " + partial +
                           ": Read-only file system");
  }
  std::sort(partialLines.begin(), partialLines.end());
  const std::string work = downloads + "/.tavolin-" + otherID + "-Qq0Zz9";
  fs::create_directories(work);
  const std::string lookAlike = downloads + "/.tavolin-" + otherID + "_Qq0Zz9";
  fs::create_directories(lookAlike);
  auto readOnly = std::make_unique<testing::ReadOnlyMount>(card);
  if (!readOnly->mounted()) GTEST_SKIP() << "no read-only bind mount can be made here";

  // A loop that makes no progress when a removal fails would print without end: the run is
  // bounded in time, and its report in lines.
  testing::ProcessOptions options;
  options.arguments = {"-s", "KILL", "20", installedNm(), "uninstall", "--all"};
  options.environment = testing::environmentWith({{"HOME", home()}});
  auto ran = testing::runProcess("/usr/bin/timeout", options);
  ASSERT_TRUE(ran.ok());
  const auto& run = ran.value();
  auto lines = linesOf(run.out);
  ASSERT_LT(lines.size(), stuckPartials + 30) << run.out.substr(0, 4000);
  EXPECT_EQ(run.exitCode, 1) << run.out.substr(0, 4000) << run.err;
  EXPECT_EQ(run.err, "");
  // Each kept partial file once, after the work folder, in the order of their names.
  ASSERT_GT(lines.size(), 10 + stuckPartials);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.begin() + 10 + stuckPartials),
            partialLines);
  lines.erase(lines.begin() + 10, lines.begin() + 10 + stuckPartials);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "tavolin-nm uninstall: " + app(),
                "removed " + chrome(),
                "removed " + edge(),
                "removed " + app() + "/tavolin-host",
                "removed " + app() + "/tavolin-nm",
                "removed " + app() + "/bin/yt-dlp",
                "removed " + app() + "/bin/ffmpeg",
                "removed " + app() + "/bin/ffprobe",
                "removed " + app() + "/bin",
                "kept work folder " + stuck + " (2.0 KiB), which could not be removed: unlink " +
                    stuck + "/clip.mp4.part: Read-only file system",
                "removed work folder " + work + " (0 B)",
                "removed 6 job files from " + app(),
                "kept 1 job file in " + app() + " that names " + card +
                    ", so that what stays there can still be found",
                incompleteAll,
            }));
  EXPECT_EQ(filesBelow(app()), (std::set<std::string>{doneID + ".directory"}));
  EXPECT_TRUE(fs::is_directory(lookAlike));

  // The doctor still finds it.
  const auto doctor = testing::runNm(home(), {"doctor"});
  EXPECT_NE(doctor.out.find("problem  job files left behind: 1 work folder (2.0 KiB); " +
                            std::to_string(stuckPartials) + " partial files (1000 B)\n"),
            std::string::npos)
      << doctor.out;

  // Once the card may be written, the next uninstall takes the rest.
  readOnly.reset();
  auto again = testing::runNm(home(), {"uninstall", "--all"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  lines = linesOf(again.out);
  ASSERT_EQ(lines.size(), 5 + stuckPartials) << again.out.substr(0, 4000);
  lines.erase(lines.begin() + 2, lines.begin() + 2 + stuckPartials);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "tavolin-nm uninstall: " + app(),
                       "removed work folder " + stuck + " (2.0 KiB)",
                       "removed 1 job file from " + app(),
                       "removed " + app(),
                       uninstalled,
                   }));
  EXPECT_TRUE(fs::is_directory(lookAlike));
  EXPECT_EQ(folderEntries(card), std::vector<std::string>{"clip 20240501-1234567890.mp4"});
}

TEST_F(NmUninstall, TakesNoArgumentsAndNeedsAHome) {
  struct Case {
    std::vector<std::string> args;
    std::string home;
    std::string told;
  } cases[] = {
      {{"uninstall", "now"}, home(), "tavolin-nm: uninstall takes no arguments"},
      {{"uninstall", "--all=yes"}, home(), "tavolin-nm: option --all takes no value"},
      {{"uninstall", "--everything"}, home(), "tavolin-nm: unknown option --everything"},
      {{"uninstall"},
       "",
       "tavolin-nm: HOME is not set or not an absolute path: there is nothing to uninstall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    auto run = testing::runNm(c.home, c.args);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.told + "\n")) << run.err;
  }
  EXPECT_TRUE(fs::exists(app() + "/tavolin-host"));
}

}  // namespace
}  // namespace tavolin
