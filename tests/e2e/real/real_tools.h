#pragma once

// The real tools in the tool folder, as a user has them: a yt-dlp (Debian's, or the current one
// that scripts/current_yt_dlp.sh fetches), Debian's ffmpeg behind a stand-in that gives it the
// Mac's VideoToolbox encoder, and Debian's ffprobe; media that ffmpeg made (make_media.sh) served
// on 127.0.0.1 by the loopback server; the host asked as the browser asks it.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/download_status.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tavolin::testing {

// The two yt-dlp versions the tests run: "Debian" (Debian 12's package) and "Current" (the one
// that Debian's unstable suite carries, given to the build as TAVOLIN_CURRENT_YT_DLP).
const std::vector<std::string>& ytDlpVersions();

// The parameter's name as a test name's last part.
std::string versionName(const ::testing::TestParamInfo<std::string>& info);

// One status as statusBatch answered it, and when.
struct SeenStatus {
  downloadStatus status;
  std::chrono::steady_clock::duration at;  // since the job started
};

class RealTools {
 public:
  // Sets up HOME, the tool folder and the media; skips the test where a tool is missing.
  void setUpTools(const std::string& version);

  // Starts the loopback server on the media, sending no faster than rate bytes a second (0: at
  // once); its base URL, "http://127.0.0.1:<port>/".
  std::string serve(int rate = 0);

  // One request to the host, as the browser sends it; the reply.
  std::string ask(const std::string& body);
  // Starts a download of url into the Downloads folder; the job's ID, or "" when it did not start.
  std::string startDownload(const std::string& url, const std::string& title = "clip",
                            const std::string& kind = "");
  // The job's status as statusBatch answers it.
  downloadStatus status(const std::string& id);
  // Polls the job every 100 ms until it is no longer "running" (at most two minutes); every
  // status seen, the last one the end.
  std::vector<SeenStatus> follow(const std::string& id);
  // Polls the job until condition holds for its status or it is no longer "running" (at most a
  // minute); the last status.
  downloadStatus waitFor(const std::string& id,
                         const std::function<bool(const downloadStatus&)>& condition);

  const std::string& media() const { return media_; }
  std::string downloads() const { return home_ / "Downloads"; }
  std::string applicationFolder() const { return app_; }
  std::string toolFolder() const { return app_ + "/bin"; }
  // The first line that yt-dlp --version printed.
  const std::string& ytDlpVersion() const { return version_; }

 protected:
  TempDir home_;
  std::string app_ = home_ / "Library/Application Support/TavolinVideoDownloader";
  std::string media_;
  std::string version_;
  std::vector<ChildProcess> servers_;  // stopped when the test ends
};

// The value of a JSON text member in text, assuming no escapes in it.
std::string textMember(const std::string& text, const std::string& name);

// The codec names of a video file's streams, as ffprobe tells them: "h264,aac".
std::string streamCodecs(const std::string& file);

// Whether some process still runs (not a zombie) with its working folder inside folder (and its
// command line holding mentioning), or with its command line holding text.
bool processInside(const std::string& folder, const std::string& mentioning = "");
bool processMentioning(const std::string& text);

}  // namespace tavolin::testing
