// "statusBatch", "cancel" and "reveal" through the built executable, over real job files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/download_status.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/host_run.h"
#include "support/temp_dir.h"
#include "wire/frame.h"

namespace tavolin {
namespace {

namespace fs = std::filesystem;
using testing::askHost;
using testing::readText;
using testing::writeText;

const std::string flags = R"("telegramBotSave":true,"telegramDirectSave":true,"telegramSave":true,)"
                          R"("telegramStableFolder":true)";
const std::string notFound =
    R"({"state":"error","message":"Download task was not found.","filesExist":false})";

std::string jobID(int n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n);
  return id;
}

class JobQueries : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_); }

  std::string app(const std::string& name) const { return app_ + "/" + name; }

  void writeStatus(const std::string& id, const std::string& json) {
    writeText(app(id + ".status"), json);
  }
  void writeDestination(const std::string& id, const std::string& folder) {
    writeText(app(id + ".directory"), folder);
  }
  // Makes the status file look last written the given number of seconds ago.
  void ageStatus(const std::string& id, int seconds) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, app(id + ".status").c_str(), times, 0), 0);
  }

  std::string ask(const std::string& body) {
    auto answer = askHost(home_.path(), body);
    EXPECT_EQ(answer.exitCode, 0) << body;
    return answer.reply;
  }

  testing::TempDir home_;
  const std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
};

TEST_F(JobQueries, StatusBatchWithoutIDsReportsTheVersion) {
  const std::string expected = "{\"statuses\":{}," + flags + ",\"version\":\"2.0.1\"}";
  EXPECT_EQ(ask(R"({"action":"statusBatch"})"), expected);
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":[]})"), expected);
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":null})"), expected);
}

TEST_F(JobQueries, StatusBatchSkipsMalformedIDs) {
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":["0123456789ABCDEF0123456789ABCDEF",)"
                R"("0123456789abcdef0123456789abcde","../../../../etc/passwd",)"
                R"("0123456789abcdef0123456789abcdef\n",""]})"),
            "{\"statuses\":{}," + flags + "}");
}

TEST_F(JobQueries, StatusBatchBoundIsCheckedBeforeAnything) {
  std::string ids;
  for (int i = 0; i < 250; ++i) ids.append(i ? ",\"" : "\"").append(jobID(i)).append("\"");
  std::string reply = ask(R"({"action":"statusBatch","IDs":[)" + ids + "]}");
  EXPECT_EQ(reply.rfind(std::string("{\"statuses\":{\"") + jobID(0) + "\":" + notFound, 0), 0u);
  EXPECT_NE(reply.find(std::string("\"") + jobID(249) + "\":" + notFound), std::string::npos);

  std::string tooMany;
  for (int i = 0; i < 251; ++i) tooMany.append(i ? "," : "").append("\"bad\"");
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":[)" + tooMany + "]}"),
            R"({"error":"Too many download IDs."})");
}

TEST_F(JobQueries, StatusBatchReportsEachKindOfJobOnce) {
  const std::string running = jobID(1), done = jobID(2), stale = jobID(3), gone = jobID(4),
                    cancelled = jobID(5);
  writeStatus(running,
              R"({"state":"running","totalBytes":200,"downloadedBytes":50,"progress":25})");
  writeDestination(running, "/Users/u/Movies");
  writeText(home_ / "clip.mp4", "video");
  writeStatus(done, R"({"state":"done","files":[")" + home_ / "clip.mp4" +
                        R"("],"filesExist":false,"totalBytes":5,"progress":100})");
  writeStatus(stale, R"({"state":"running"})");
  ageStatus(stale, 601);
  writeStatus(cancelled, R"({"state":"cancelled","message":"Download cancelled."})");
  writeText(app(cancelled + ".cancel"), "");

  std::string reply =
      ask(R"({"action":"statusBatch","IDs":[")" + running + "\",\"" + done + "\",\"" + stale +
          "\",\"" + gone + "\",\"" + running + "\",\"" + cancelled + "\"]}");
  EXPECT_EQ(reply,
            "{\"statuses\":{\"" + running +
                R"(":{"state":"running","filesExist":false,"totalBytes":200,"downloadedBytes":50,)"
                R"("progress":25,"canCancel":true},")" +
                done + R"(":{"state":"done","files":[")" + home_ / "clip.mp4" +
                R"("],"filesExist":true,"totalBytes":5,"progress":100},")" + stale +
                R"(":{"state":"error","message":"The download worker stopped responding.",)"
                R"("filesExist":false},")" +
                gone + "\":" + notFound + ",\"" + cancelled +
                R"(":{"state":"cancelled","message":"Download cancelled.","filesExist":false}},)" +
                flags + "}");
}

TEST_F(JobQueries, StatusBatchIsNotHeldUpByPlantedFIFOs) {
  const std::string fifoStatus = jobID(1), fifoDestination = jobID(2);
  ASSERT_EQ(::mkfifo(app(fifoStatus + ".status").c_str(), 0600), 0);
  writeStatus(fifoDestination, R"({"state":"running"})");
  ASSERT_EQ(::mkfifo(app(fifoDestination + ".directory").c_str(), 0600), 0);
  EXPECT_EQ(
      ask(R"({"action":"statusBatch","IDs":[")" + fifoStatus + "\",\"" + fifoDestination + "\"]}"),
      "{\"statuses\":{\"" + fifoStatus + "\":" + notFound + ",\"" + fifoDestination +
          R"(":{"state":"running","filesExist":false,"canCancel":true}},)" + flags + "}");
}

TEST_F(JobQueries, JobFilesLargerThanTheBoundAreUnreadable) {
  // A valid record padded with white space to the given size.
  auto padded = [](std::size_t size) {
    std::string text = R"({"state":"running"})";
    text.resize(size, ' ');
    return text;
  };
  const std::string sparse = jobID(1), over = jobID(2), exact = jobID(3), byOne = jobID(4),
                    plain = jobID(5);
  // Claimed, not held: reading it whole would take 64 GiB.
  writeStatus(sparse, "");
  ASSERT_EQ(::truncate(app(sparse + ".status").c_str(), off_t{64} << 30), 0);
  writeStatus(over, padded(70 * 1024));
  writeStatus(exact, padded(64 * 1024));
  writeStatus(byOne, padded(64 * 1024 + 1));
  writeStatus(plain, R"({"state":"running"})");

  const std::string running = R"({"state":"running","filesExist":false,"canCancel":true})";
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":[")" + sparse + "\",\"" + over + "\",\"" + exact +
                "\",\"" + byOne + "\",\"" + plain + "\"]}"),
            "{\"statuses\":{\"" + sparse + "\":" + notFound + ",\"" + over + "\":" + notFound +
                ",\"" + exact + "\":" + running + ",\"" + byOne + "\":" + notFound + ",\"" + plain +
                "\":" + running + "}," + flags + "}");
  EXPECT_EQ(ask(R"({"action":"cancel","ID":")" + sparse + "\"}"),
            R"({"error":"This download cannot be canceled."})");
}

TEST_F(JobQueries, AnOversizedBatchStillFitsOneFrameAndTheLargestRecordsGiveWay) {
  // 250 records of about 60 KB would make a reply of 15 MB: the largest are answered as not
  // found until it fits. The five largest go first, then, of equal ones, the later ones; the
  // small running jobs at the end are all answered.
  auto record = [](std::size_t messageSize) {
    return R"({"state":"error","message":")" + std::string(messageSize, 'm') +
           R"(","filesExist":false})";
  };
  const std::string largest = record(62000), large = record(60000),
                    running = R"({"state":"running","filesExist":false,"canCancel":true})";
  std::vector<std::string> expected;
  std::string ids;
  for (int i = 0; i < 250; ++i) {
    const std::string& json = i < 5 ? largest : i < 240 ? large : running;
    writeStatus(jobID(i), json == running ? R"({"state":"running"})" : json);
    expected.push_back(json);
    ids.append(i ? ",\"" : "\"").append(jobID(i)).append("\"");
  }

  auto answer = askHost(home_.path(), R"({"action":"statusBatch","IDs":[)" + ids + "]}");
  EXPECT_EQ(answer.exitCode, 0);
  const std::string& reply = answer.reply;
  ASSERT_EQ(answer.raw.size(), reply.size() + 4) << "exactly one frame";
  ASSERT_LE(reply.size(), 1048576u);
  // As many as fit: one more large record would not have.
  EXPECT_GT(reply.size() + large.size() - notFound.size(), 1048576u);

  int answered = 0;
  std::size_t at = std::string("{\"statuses\":{").size();
  for (int i = 0; i < 250; ++i) {
    const std::string key = (i ? ",\"" : "\"") + jobID(i) + "\":";
    ASSERT_EQ(reply.compare(at, key.size(), key), 0) << i;
    at += key.size();
    if (reply.compare(at, expected[i].size(), expected[i]) == 0) {
      at += expected[i].size();
      // The large records that stay are the first ones.
      if (i < 240) {
        EXPECT_EQ(answered++, i - 5) << i;
      }
    } else {
      ASSERT_EQ(reply.compare(at, notFound.size(), notFound), 0) << i;
      at += notFound.size();
      EXPECT_TRUE(i < 5 || (i >= 5 + answered && i < 240)) << i;
    }
  }
  EXPECT_GT(answered, 10);
  EXPECT_EQ(reply.substr(at), "}," + flags + "}");
}

// The budget for the records is the frame less everything else the reply holds: its flags, the
// "statuses" member's name and the braces. Records that reach exactly one frame with those stay
// whole; one byte more and the largest gives way.
TEST_F(JobQueries, ABatchAtTheFrameLimitCountsTheRestOfTheReply) {
  // The reply without records, as the host writes it.
  const std::string shell = ask(R"({"action":"statusBatch","IDs":["bad"]})");
  ASSERT_EQ(shell, "{\"statuses\":{}," + flags + "}");
  auto record = [](std::size_t messageSize) {
    downloadStatus status;
    status.State = "error";
    status.Message = std::string(messageSize, 'm');
    auto text = encodeJson(status);
    EXPECT_TRUE(text.ok());
    return text.take();
  };
  auto key = [](int i) { return jobID(i).insert(0, 1, '"') + "\":"; };
  constexpr int count = 17;  // of at most 64 KiB each, as status files are
  const std::string usual = record(61500);

  struct Case {
    const char* what;
    std::size_t replySize;  // were every record answered
    bool firstGivesWay;
  } cases[] = {
      {"exactly one frame", maxFrameSize, false},
      {"one byte over", maxFrameSize + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_);
    fs::create_directories(app_);
    // The first record takes what the reply has left of replySize.
    std::size_t others = shell.size() + key(0).size() + (count - 1);
    for (int i = 1; i < count; ++i) others += key(i).size() + usual.size();
    const std::size_t firstSize = c.replySize - others;
    const std::size_t withOneByte = record(1).size();
    const std::string first = record(firstSize - withOneByte + 1);
    ASSERT_EQ(first.size(), firstSize);
    ASSERT_GT(first.size(), usual.size()) << "the largest";
    ASSERT_LE(first.size(), 64u * 1024) << "readable as a status file";

    std::string ids, expected = "{\"statuses\":{";
    for (int i = 0; i < count; ++i) {
      const std::string& json = i == 0 ? first : usual;
      writeStatus(jobID(i), json);
      ids.append(i ? ",\"" : "\"").append(jobID(i)).append("\"");
      if (i) expected += ',';
      expected += key(i);
      expected += i == 0 && c.firstGivesWay ? notFound : json;
    }
    expected += "}," + flags + "}";

    auto answer = askHost(home_.path(), R"({"action":"statusBatch","IDs":[)" + ids + "]}");
    EXPECT_EQ(answer.exitCode, 0);
    EXPECT_EQ(answer.raw.size(), answer.reply.size() + 4) << "exactly one frame";
    EXPECT_LE(answer.reply.size(), maxFrameSize);
    EXPECT_TRUE(answer.reply == expected) << answer.reply.size() << " bytes, expected "
                                          << expected.size() << ": " << answer.raw.substr(0, 200);
    if (!c.firstGivesWay) {
      EXPECT_EQ(expected.size(), maxFrameSize);
    }
  }
}

TEST_F(JobQueries, CancelMarksARunningJobOnce) {
  const std::string id = jobID(7);
  writeStatus(id, R"({"state":"running"})");
  const std::string cancel = R"({"action":"cancel","ID":")" + id + "\"}";

  EXPECT_EQ(ask(cancel), R"({"ok":true})");
  EXPECT_TRUE(fs::exists(app(id + ".cancel")));
  EXPECT_EQ(readText(app(id + ".cancel")), "");
  EXPECT_EQ(testing::permissionBits(app(id + ".cancel")), 0600u);
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":[")" + id + "\"]}"),
            "{\"statuses\":{\"" + id +
                R"(":{"state":"running","filesExist":false,"cancelling":true}},)" + flags + "}");

  // Already under way: refused until the worker has stored "cancelled", then answered ok.
  EXPECT_EQ(ask(cancel), R"({"error":"This download cannot be canceled."})");
  writeStatus(id, R"({"state":"cancelled","message":"Download cancelled."})");
  fs::remove(app(id + ".cancel"));
  EXPECT_EQ(ask(cancel), R"({"ok":true})");
  EXPECT_FALSE(fs::exists(app(id + ".cancel")));  // nothing written for a cancelled job
}

TEST_F(JobQueries, CancelRefusals) {
  const std::string done = jobID(1), stale = jobID(2), none = jobID(3);
  writeStatus(done, R"({"state":"done","files":["/nowhere"],"filesExist":false})");
  writeStatus(stale, R"({"state":"running"})");
  ageStatus(stale, 601);
  struct Case {
    std::string body, reply;
  } cases[] = {
      {R"({"action":"cancel"})", R"({"error":"Invalid download ID."})"},
      {R"({"action":"cancel","ID":""})", R"({"error":"Invalid download ID."})"},
      {R"({"action":"cancel","ID":")" + jobID(1).substr(1) + "\"}",
       R"({"error":"Invalid download ID."})"},
      {R"({"action":"cancel","ID":"../0123456789abcdef0123456789ab"})",
       R"({"error":"Invalid download ID."})"},
      {R"({"action":"cancel","ID":")" + done + "\"}",
       R"({"error":"This download cannot be canceled."})"},
      {R"({"action":"cancel","ID":")" + stale + "\"}",
       R"({"error":"This download cannot be canceled."})"},
      {R"({"action":"cancel","ID":")" + none + "\"}",
       R"({"error":"This download cannot be canceled."})"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.body), c.reply) << c.body;
  for (const auto& id : {done, stale, none}) EXPECT_FALSE(fs::exists(app(id + ".cancel")));
}

TEST_F(JobQueries, CancelMarkerIsNeverMadeThroughALink) {
  // A dangling link in the marker's place: the job still looks cancellable, but nothing is
  // created where the link leads, whether that folder exists or not.
  writeText(home_ / "victim", "precious");
  struct Case {
    std::string target, reply;
  } cases[] = {
      {home_ / "missing-folder/marker", R"({"error":"Could not cancel this download."})"},
      {home_ / "created", R"({"error":"Could not cancel this download."})"},
      // A link that leads somewhere counts as a marker already: cancelling is under way.
      {home_ / "victim", R"({"error":"This download cannot be canceled."})"},
  };
  for (const auto& c : cases) {
    const std::string id = jobID(8);
    writeStatus(id, R"({"state":"running"})");
    fs::remove(app(id + ".cancel"));
    fs::create_symlink(c.target, app(id + ".cancel"));
    EXPECT_EQ(ask(R"({"action":"cancel","ID":")" + id + "\"}"), c.reply) << c.target;
  }
  EXPECT_FALSE(fs::exists(home_ / "created"));
  EXPECT_EQ(readText(home_ / "victim"), "precious");
}

TEST_F(JobQueries, LeftoverMarkerOnAFinishedJobIsHarmless) {
  // A cancel that lost the race with the worker's last write.
  const std::string id = jobID(9);
  writeStatus(id, R"({"state":"done","files":["/nowhere"],"filesExist":false})");
  writeText(app(id + ".cancel"), "");
  EXPECT_EQ(ask(R"({"action":"statusBatch","IDs":[")" + id + "\"]}"),
            "{\"statuses\":{\"" + id +
                R"(":{"state":"done","files":["/nowhere"],"filesExist":false}},)" + flags + "}");
}

class Reveal : public JobQueries {
 protected:
  std::string reveal(const std::string& id) {
    auto answer =
        askHost(home_.path(), R"({"action":"reveal","ID":")" + id + "\"}",
                {{"TAVOLIN_TEST_PROGRAM_ROOT", programs_.path()}}, testing::hostWithFakesBinary);
    EXPECT_EQ(answer.exitCode, 0);
    return answer.reply;
  }

  testing::TempDir programs_;
  testing::FakeProgram open_{programs_.path(), "/usr/bin/open"};
};

const std::string revealFailed = R"({"error":"Could not open the download location in Finder."})";

TEST_F(Reveal, FinishedFileIsShownSelectedAndItsFolderOnceItIsGone) {
  const std::string id = jobID(1), file = home_ / "Movies/clip.mp4";
  fs::create_directories(home_ / "Movies");
  writeText(file, "video");
  writeStatus(id, R"({"state":"done","files":[")" + file + R"("],"filesExist":false})");
  writeDestination(id, home_ / "Movies");

  EXPECT_EQ(reveal(id), R"({"ok":true})");
  EXPECT_EQ(open_.arguments(), (std::vector<std::string>{"-R", file}));

  fs::remove(file);
  EXPECT_EQ(reveal(id), R"({"ok":true})");
  EXPECT_EQ(open_.arguments(), (std::vector<std::string>{home_ / "Movies"}));
}

TEST_F(Reveal, RunningJobOpensItsDestinationFolder) {
  const std::string id = jobID(2);
  writeStatus(id, R"({"state":"running"})");
  writeDestination(id, "/Volumes/Disk/With \"quotes\" and\nnewline");
  EXPECT_EQ(reveal(id), R"({"ok":true})");
  EXPECT_EQ(open_.arguments(),
            (std::vector<std::string>{"/Volumes/Disk/With \"quotes\" and\nnewline"}));
}

TEST_F(Reveal, NothingToShow) {
  const std::string stale = jobID(3);
  writeStatus(stale, R"({"state":"running"})");
  writeDestination(stale, "/Users/u/Movies");
  ageStatus(stale, 601);
  EXPECT_EQ(reveal(jobID(4)), revealFailed);  // no job at all
  EXPECT_EQ(reveal(stale), revealFailed);     // the reported record carries no destination
  EXPECT_FALSE(open_.ran());
  EXPECT_EQ(reveal("not-an-id"), R"({"error":"Invalid download ID."})");
}

TEST_F(Reveal, AnsweredWhenStartedWithChildSignalsIgnored) {
  // Started that way, the system would reap the open program before the host could wait for it.
  const std::string id = jobID(7);
  writeStatus(id, R"({"state":"running"})");
  writeDestination(id, home_.path());
  auto answer =
      askHost(home_.path(), R"({"action":"reveal","ID":")" + id + "\"}",
              {{"TAVOLIN_TEST_PROGRAM_ROOT", programs_.path()}}, testing::hostWithFakesBinary,
              {testing::testHelperBinary, "sigchld-ignored"});
  EXPECT_EQ(answer.reply, R"({"ok":true})");
  EXPECT_EQ(open_.arguments(), std::vector<std::string>{home_.path()});
}

TEST_F(Reveal, ADestinationFileLargerThanTheBoundIsUnreadable) {
  const std::string id = jobID(6), folder = "/" + std::string(64 * 1024 - 1, 'd');
  writeStatus(id, R"({"state":"running"})");
  writeDestination(id, folder);
  EXPECT_EQ(reveal(id), R"({"ok":true})");
  EXPECT_EQ(open_.arguments(), std::vector<std::string>{folder});

  writeDestination(id, folder + "d");
  EXPECT_EQ(reveal(id), revealFailed);
  writeDestination(id, "");
  ASSERT_EQ(::truncate(app(id + ".directory").c_str(), off_t{64} << 30), 0);
  EXPECT_EQ(reveal(id), revealFailed);
}

TEST_F(Reveal, OpenThatFailsOrCannotStart) {
  const std::string id = jobID(5);
  writeStatus(id, R"({"state":"error","message":"Download failed."})");
  writeDestination(id, home_ / "deleted-folder");
  open_.answer("", "The file does not exist.\n", 1);
  EXPECT_EQ(reveal(id), revealFailed);
  EXPECT_TRUE(open_.ran());

  open_.remove();
  EXPECT_EQ(reveal(id), revealFailed);
}

TEST_F(JobQueries, ProductBuildRunsTheRealOpenProgram) {
  // The product executable has no way to swap the program: on a machine without
  // /usr/bin/open the command cannot start, even with the test variable set.
  if (fs::exists("/usr/bin/open")) GTEST_SKIP() << "/usr/bin/open exists here";
  const std::string id = jobID(6);
  writeStatus(id, R"({"state":"running"})");
  writeDestination(id, home_.path());
  testing::TempDir programs;
  testing::FakeProgram open(programs.path(), "/usr/bin/open");
  auto answer = askHost(home_.path(), R"({"action":"reveal","ID":")" + id + "\"}",
                        {{"TAVOLIN_TEST_PROGRAM_ROOT", programs.path()}});
  EXPECT_EQ(answer.reply, revealFailed);
  EXPECT_FALSE(open.ran());
}

}  // namespace
}  // namespace tavolin
