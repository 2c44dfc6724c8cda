#include "host/handle.h"

#include <string_view>

#include "actions/destination_choice.h"
#include "actions/job_queries.h"
#include "download/resolve_video.h"
#include "download/start_download.h"
#include "save/telegram_staging_save.h"

namespace tavolin {

namespace {

struct Folders {
  const std::string& home;
  const std::string& application;
};

using Action = Result<response> (*)(const Folders&, message&);

struct ActionEntry {
  std::string_view name;
  Action run;
};

// The actions the host answers. Names are compared exactly, letter case included.
constexpr ActionEntry actions[] = {
    {"cancel", [](const Folders& f, message& r) { return cancelJob(f.application, r); }},
    {"reveal", [](const Folders& f, message& r) { return revealJob(f.application, r); }},
    {"statusBatch", [](const Folders& f, message& r) { return statusBatch(f.application, r); }},
    {"validateDirectory",
     [](const Folders& f, message& r) { return validateDirectory(f.home, r); }},
    {"chooseDirectory", [](const Folders& f, message&) { return chooseDirectory(f.home); }},
    {"resolve", [](const Folders& f, message& r) { return resolveVideo(f.application, r); }},
    {"download",
     [](const Folders& f, message& r) { return startDownload(f.home, f.application, r); }},
    {"downloadAuthorItem",
     [](const Folders& f, message& r) { return startDownload(f.home, f.application, r); }},
    {"saveTelegramDownload",
     [](const Folders& f, message& r) { return saveTelegram(f.home, f.application, r); }},
};

}  // namespace

Result<response> handle(const std::string& homeFolder, const std::string& applicationFolder,
                        message request) {
  Folders folders{homeFolder, applicationFolder};
  for (const auto& entry : actions) {
    if (entry.name == request.Action) return entry.run(folders, request);
  }
  return Error(unknownActionMessage);
}

}  // namespace tavolin
