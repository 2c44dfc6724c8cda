#include "cli/doctor/job_files_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "base/json.h"
#include "base/path.h"
#include "cli/display/leftover_text.h"
#include "cli/display/program_output.h"
#include "cli/display/units.h"
#include "cli/doctor/file_checks.h"
#include "cli/doctor/folder_entries.h"
#include "cli/text.h"
#include "jobs/download_status.h"
#include "jobs/job_files.h"
#include "jobs/job_liveness.h"
#include "platform/file.h"
#include "save/earlier_placement.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view statusSuffix = ".status";
constexpr std::string_view intentSuffix = ".intent";
// Names and reasons come from files anyone may have written: shown safe and cut short.
constexpr std::size_t maxShown = 1024;

// The first few of many, by key: memory stays bounded however many there are.
template <class T>
void keepFirst(std::map<std::string, T>& first, std::string key, T value) {
  if (first.size() == maxNamedJobFiles && key > first.rbegin()->first) return;
  first.emplace(std::move(key), std::move(value));
  if (first.size() > maxNamedJobFiles) first.erase(std::prev(first.end()));
}

// Why the host cannot read the status file at path as it reads one (links followed), given the
// failure of the read.
std::string whyUnreadable(const std::string& path, const Error& failure) {
  auto status = fileStatusIfAny(path);
  if (!status) {
    auto link = linkStatus(path);
    if (link.ok() && S_ISLNK(link.value().st_mode)) return "a symbolic link to nothing";
  } else if (S_ISDIR(status->st_mode)) {
    return "a folder, not a file";
  } else if (!S_ISREG(status->st_mode)) {
    return "not a regular file";
  } else if (static_cast<std::uint64_t>(status->st_size) > maxJobFileBytes) {
    return joinText({"larger than ", formatBytes(static_cast<std::int64_t>(maxJobFileBytes)),
                     ", more than any status record takes"});
  }
  return shownLine(failure.message(), maxShown);
}

class Search {
 public:
  explicit Search(const std::string& applicationFolder) : app_(applicationFolder) {}

  JobFileFindings run() {
    (void)forEachEntry(app_, [&](std::string_view name) {
      if (auto id = jobIDOfFileName(name, statusSuffix))
        lookAtStatus(*id);
      else if (auto intentID = jobIDOfFileName(name, intentSuffix))
        lookAtIntent(*intentID);
      return true;
    });
    for (auto& [path, file] : unusable_) found_.unusableExamples.push_back(std::move(file));
    for (auto& [path, save] : unfinished_) {
      if (save.intent.Inode != 0)
        save.placed = findEarlierPlacement(save.intent.Folder, save.intent.Name, save.intent,
                                           save.intent.Size);
      found_.unfinishedExamples.push_back(std::move(save));
    }
    return std::move(found_);
  }

 private:
  void lookAtStatus(std::string_view id) {
    const std::string path = statusFilePath(app_, id);
    auto text = readJobFile(path);
    if (!text.ok()) {
      // Gone since it was listed: nothing to say.
      if (!linkStatus(path).ok()) return;
      unusable(path, whyUnreadable(path, text.error()));
      return;
    }
    downloadStatus status;
    if (Error e = decodeJson(text.value(), status))
      unusable(path, joinText({"not a status record (", shownLine(e.message(), maxShown), ")"}));
  }

  void lookAtIntent(std::string_view id) {
    // A save at work holds its lock, and one that recorded its job leaves an intent of no more
    // use, which its next run removes.
    const LockState lock = lookAtJobLock(app_, id);
    if (lock != LockState::free && lock != LockState::missing) return;
    if (linkStatus(statusFilePath(app_, id)).ok()) return;
    const std::string path = intentFilePath(app_, id);
    auto intent = readIntent(app_, id);
    if (!intent.ok()) {
      if (!linkStatus(path).ok()) return;
      // Its failure names it; the line does already.
      std::string_view why = intent.error().message();
      if (why.starts_with(path) && why.substr(path.size()).starts_with(": "))
        why.remove_prefix(path.size() + 2);
      unusable(path, shownLine(why, maxShown));
      return;
    }
    ++found_.unfinished;
    keepFirst(unfinished_, path, UnfinishedSave{path, intent.take(), std::nullopt});
  }

  void unusable(const std::string& path, std::string why) {
    ++found_.unusable;
    keepFirst(unusable_, path, UnusableJobFile{path, std::move(why)});
  }

  const std::string& app_;
  JobFileFindings found_;
  std::map<std::string, UnusableJobFile> unusable_;
  std::map<std::string, UnfinishedSave> unfinished_;
};

std::string andMore(std::size_t all, std::size_t named) {
  return joinText({"and ", std::to_string(all - named), " more"});
}

std::string removalOf(const std::vector<std::string>& paths) {
  std::string command = "rm -f";
  for (const auto& path : paths) command.append(joinText({" ", shellQuoted(path)}));
  return command;
}

}  // namespace

JobFileFindings findJobFileProblems(const std::string& applicationFolder) {
  return Search(applicationFolder).run();
}

Check checkJobFiles(const std::string& applicationFolder) {
  Check check;
  check.name = "job files";
  const JobFileFindings found = findJobFileProblems(applicationFolder);
  if (found.unusable == 0 && found.unfinished == 0) {
    check.summary = "all readable";
    return check;
  }
  check.ok = false;
  std::vector<std::string> findings, mends;

  if (found.unusable > 0) {
    findings.push_back(
        counted(found.unusable, "job file the host cannot use", "job files the host cannot use"));
    std::vector<std::string> paths;
    for (const auto& file : found.unusableExamples) {
      check.details.push_back(joinText({file.path, ": ", file.why}));
      paths.push_back(file.path);
    }
    if (found.unusable > found.unusableExamples.size())
      check.details.push_back(andMore(found.unusable, found.unusableExamples.size()));
    const bool statusFiles = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
      return path.ends_with(statusSuffix);
    });
    if (statusFiles)
      check.details.emplace_back(
          "the extension shows the download of such a status file as \"Download task was not "
          "found.\"");
    mends.push_back(joinText(
        {"remove them",
         statusFiles ? " (a status file is only the record of its download: the extension forgets "
                       "that download, and a video it saved stays where it is)"
                     : "",
         ":", commandLine(removalOf(paths))}));
  }

  if (found.unfinished > 0) {
    findings.push_back(counted(found.unfinished, "Telegram save that ended before it was recorded",
                               "Telegram saves that ended before they were recorded"));
    std::vector<std::string> paths;
    bool anyPlaced = false;
    for (const auto& save : found.unfinishedExamples) {
      const std::string name = shownLine(save.intent.Name, maxShown);
      const std::string folder = shownLine(save.intent.Folder, maxShown);
      if (save.placed) {
        anyPlaced = true;
        check.details.push_back(
            joinText({save.path, ": its video stands as ", shownLine(*save.placed, maxShown),
                      ", which the extension does not list"}));
      } else {
        check.details.push_back(joinText({save.path, ": a save of \"", name, "\" into ", folder,
                                          ", which holds no video of it"}));
      }
      paths.push_back(save.path);
    }
    if (found.unfinished > found.unfinishedExamples.size())
      check.details.push_back(andMore(found.unfinished, found.unfinishedExamples.size()));
    mends.push_back(joinText({anyPlaced ? "keep the videos named above (the extension does not "
                                          "list them), then remove the records of those saves:"
                                        : "remove the records of those saves:",
                              commandLine(removalOf(paths))}));
  }
  check.summary = joinFindings(findings);
  // Each mend ends in its command; the next one starts below it.
  std::string mend;
  for (const auto& piece : mends) mend.append(joinText({mend.empty() ? "" : "\n", piece}));
  check.mend = mend;
  return check;
}

}  // namespace tavolin::cli
