#include "download/resolve_video.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "base/fields.h"
#include "base/patterns.h"
#include "download/find_tool.h"
#include "download/prepare_download.h"
#include "download/site_hosts.h"
#include "download/video_url.h"
#include "platform/file.h"
#include "platform/run_command.h"
#include "platform/seams.h"

namespace tavolin {

namespace {

constexpr const char* resolveFailed = "Could not resolve a playable URL.";

// yt-dlp prints one URL a line; only the first matters, so a few MiB is plenty.
constexpr std::size_t maxResolveOutput = 4 << 20;

// The page URL to resolve: for a Douyin page referer and a numeric video ID, the canonical page
// of that video or note; otherwise the request's own URL.
std::string pageURL(const message& request) {
  auto referer = videoURL(request.Referer);
  if (!referer.ok() || referer.value().host != douyinWebHost ||
      !matchesNumericVideoID(request.VideoID))
    return request.URL;
  const char* kind = referer.value().path.starts_with("/note/") ? "note" : "video";
  return "https://" + std::string(douyinWebHost) + "/" + kind + "/" + request.VideoID;
}

// Removes the cookie file when the resolution is over, whichever way it ends.
class CookieFileRemoval {
 public:
  explicit CookieFileRemoval(std::string path) : path_(std::move(path)) {}
  ~CookieFileRemoval() {
    if (!path_.empty()) ::unlink(path_.c_str());  // a failure here changes nothing for the reply
  }
  CookieFileRemoval(const CookieFileRemoval&) = delete;
  CookieFileRemoval& operator=(const CookieFileRemoval&) = delete;

 private:
  std::string path_;
};

}  // namespace

Result<response> resolveVideo(const std::string& applicationFolder, const message& request) {
  message amended = request;
  amended.URL = pageURL(request);

  auto ytDlp = findTool(applicationFolder, "yt-dlp");
  if (!ytDlp.ok()) return ytDlp.error();
  if (Error e = makeDirectories(applicationFolder, 0700)) return e;
  auto prepared = prepareDownload(applicationFolder, amended);
  if (!prepared.ok()) return prepared.error();
  const CookieFileRemoval removal(prepared.value().cookieFile);

  std::vector<std::string> arguments = std::move(prepared.value().arguments);
  for (const char* argument : {"--get-url", "--format", "best[ext=mp4]/best/bestvideo", "--"})
    arguments.emplace_back(argument);
  arguments.push_back(amended.URL);
  auto run =
      runWithTimeLimit(ytDlp.value(), arguments, timeLimit(resolveTimeLimit), maxResolveOutput);
  if (!run.ok() || run.value().timedOut || run.value().exitStatus != 0) return Error(resolveFailed);

  const FirstField printed = firstField(run.value().out);
  if (printed.field.empty()) return Error(resolveFailed);
  if (auto url = videoURL(printed.field); !url.ok()) return url.error();
  response reply;
  reply.emplace("url", Json(printed.field));
  reply.emplace("silent", Json(printed.anotherFollows));
  return reply;
}

}  // namespace tavolin
