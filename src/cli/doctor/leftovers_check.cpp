#include "cli/doctor/leftovers_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/path.h"
#include "cli/display/leftover_text.h"
#include "cli/display/program_output.h"
#include "cli/doctor/file_checks.h"
#include "cli/doctor/folder_entries.h"
#include "cli/text.h"
#include "jobs/download_status.h"
#include "jobs/failure_log.h"
#include "jobs/job_files.h"
#include "jobs/job_liveness.h"
#include "jobs/leftovers.h"
#include "jobs/placement_intent.h"
#include "jobs/read_status.h"
#include "platform/file.h"
#include "platform/file_time.h"

namespace tavolin::cli {

namespace {

// Status records are a few hundred bytes; destination files one path.
constexpr std::size_t maxJobFileSize = 65536;
constexpr std::size_t maxExamples = 3;

constexpr std::string_view statusSuffix = ".status";
constexpr std::string_view destinationSuffix = ".directory";
constexpr std::string_view intentSuffix = ".intent";
constexpr std::string_view hiddenPrefix = ".tavolin-";
constexpr std::string_view cookiePrefix = "cookies-";

// How many batches of hidden entries are looked at in one folder; what lies beyond is counted.
constexpr std::size_t maxBatchesPerFolder = 10;

bool olderThan(const struct stat& status, std::chrono::seconds age) {
  return std::chrono::system_clock::now() - modificationTime(status) > age;
}

class Search {
 public:
  explicit Search(const std::string& applicationFolder) : app_(applicationFolder) {}

  Leftovers run() {
    (void)forEachEntry(app_, [&](std::string_view name) {
      lookAt(name);
      return true;
    });
    // A running download keeps its cookie file for as long as it runs.
    if (found_.running == 0) {
      found_.cookieFiles = oldCookies_;
      for (const auto& path : cookieExamples_) example(path);
    } else {
      found_.cookieFilesInUse = oldCookies_;
    }
    for (const auto& folder : jobFolders(app_)) searchFolder(folder);
    return found_;
  }

 private:
  void lookAt(std::string_view name) {
    const std::string path = joinPath({app_, name});
    if (auto id = jobIDOfFileName(name, statusSuffix)) {
      lookAtStatus(path, *id);
    } else if (name.starts_with(cookiePrefix)) {
      auto status = linkStatus(path);
      if (status.ok() && S_ISREG(status.value().st_mode) &&
          olderThan(status.value(), leftoverAge)) {
        ++oldCookies_;
        if (cookieExamples_.size() < maxExamples) cookieExamples_.push_back(path);
      }
    } else if (name.starts_with(hiddenPrefix)) {
      auto status = linkStatus(path);
      if (status.ok() && olderThan(status.value(), leftoverAge)) {
        ++found_.temporaryFiles;
        example(path);
      }
    }
  }

  void lookAtStatus(const std::string& path, std::string_view id) {
    ++found_.jobs;
    auto text = readSmallFile(path, maxJobFileSize);
    downloadStatus stored;
    if (!text.ok() || decodeJson(text.value(), stored)) return;
    if (stored.State == "error") lookAtFailed(path, id);
    if (stored.State != "running") return;
    // A worker that holds its lock is alive, however long it has not written: it may be
    // copying to a slow drive.
    if (!jobIsOver(app_, id)) {
      ++found_.running;
    } else {
      ++found_.staleStatus;
      example(path);
    }
  }

  // Keeps the failed job whose status file is newest; of two written at the same moment, the
  // greater ID, so the choice does not depend on the listing's order.
  void lookAtFailed(const std::string& path, std::string_view id) {
    const auto status = fileStatusIfAny(path);
    if (!status) return;
    const FileTime written = modificationTime(*status);
    if (!found_.latestFailedJob.empty() &&
        (written < latestFailure_ || (written == latestFailure_ && id < found_.latestFailedJob)))
      return;
    found_.latestFailedJob = std::string(id);
    latestFailure_ = written;
  }

  // Batch after batch, as clean takes them; what lies beyond the last batch looked at is
  // counted only.
  void searchFolder(const std::string& folder) {
    std::string after;
    for (std::size_t batches = 1;; ++batches) {
      auto found = listLeftovers(app_, folder, "", after);
      if (!found.ok()) return;
      count(found.value().taken);
      if (found.value().remaining == 0) return;
      if (batches == maxBatchesPerFolder) {
        found_.notLookedAt += found.value().remaining;
        return;
      }
      after = found.value().last;
    }
  }

  void count(const std::vector<Leftover>& leftovers) {
    for (const auto& leftover : leftovers) {
      switch (leftover.kind) {
        case LeftoverKind::workFolder:
          ++found_.workFolders;
          found_.workFolderBytes += leftover.bytes;
          break;
        case LeftoverKind::partialFile:
          ++found_.partialFiles;
          found_.partialFileBytes += leftover.bytes;
          break;
        case LeftoverKind::copyFile:
          ++found_.copyFiles;
          found_.copyFileBytes += leftover.bytes;
          break;
      }
    }
  }

  void example(const std::string& path) {
    if (found_.examples.size() < maxExamples) found_.examples.push_back(path);
  }

  const std::string& app_;
  Leftovers found_;
  std::size_t oldCookies_ = 0;
  std::vector<std::string> cookieExamples_;
  FileTime latestFailure_{};
};

// What the system says when macOS's privacy protection (TCC) keeps a program out of Downloads,
// Desktop, Documents or a removable or network volume; the host asks, or is refused, in its own
// name, since Chrome disclaims responsibility for the hosts it starts.
constexpr std::string_view notPermitted = "Operation not permitted";

constexpr std::string_view privacyMend =
    "mend for that job: macOS's privacy protection kept tavolin-host out of the folder; allow "
    "tavolin-host in System Settings › Privacy & Security › Files and Folders (or Full Disk "
    "Access), then start the download again";

// "latest failed job ID: REASON" where the job's failure log gives a reason, and the mend for a
// reason that is macOS's refusal; nothing where there is no reason.
std::vector<std::string> latestFailureLines(const std::string& applicationFolder,
                                            const std::string& id) {
  if (id.empty()) return {};
  auto log = readFailureLog(failureLogPath(applicationFolder, id));
  if (!log.ok()) return {};
  const std::string reason = failureReason(log.value());
  if (reason.empty()) return {};
  std::vector<std::string> lines{
      joinText({"latest failed job ", id, ": ", shownLine(reason, maxJobFileBytes)})};
  if (reason.find(notPermitted) != std::string::npos) lines.emplace_back(privacyMend);
  return lines;
}

std::string countedWithBytes(std::size_t count, std::uint64_t bytes, std::string_view one,
                             std::string_view many) {
  return joinText({counted(count, one, many), " (", shownBytes(bytes), ")"});
}

}  // namespace

Leftovers findLeftovers(const std::string& applicationFolder) {
  return Search(applicationFolder).run();
}

std::vector<std::string> jobFolders(const std::string& applicationFolder) {
  std::set<std::string> folders;
  const auto add = [&](const std::string& folder) {
    if (folder.starts_with('/') && folders.size() < maxDestinations) folders.insert(folder);
  };

  (void)forEachEntry(applicationFolder, [&](std::string_view name) {
    if (jobIDOfFileName(name, destinationSuffix)) {
      auto destination = readSmallFile(joinPath({applicationFolder, name}), maxJobFileSize);
      if (destination.ok()) add(destination.value());
    } else if (auto id = jobIDOfFileName(name, intentSuffix)) {
      auto intent = readIntent(applicationFolder, *id);
      if (intent.ok()) add(intent.value().Folder);
    }
    return folders.size() < maxDestinations;
  });
  return {folders.begin(), folders.end()};
}

Check checkLeftovers(const std::string& applicationFolder, std::string_view nm) {
  Check check;
  check.name = std::string("job files left behind");
  const Leftovers found = findLeftovers(applicationFolder);
  std::vector<std::string> findings;
  if (found.staleStatus > 0)
    findings.push_back(counted(found.staleStatus,
                               "\"running\" status file of a worker that stopped responding",
                               "\"running\" status files of workers that stopped responding"));
  if (found.workFolders > 0)
    findings.push_back(
        countedWithBytes(found.workFolders, found.workFolderBytes, "work folder", "work folders"));
  if (found.partialFiles > 0)
    findings.push_back(countedWithBytes(found.partialFiles, found.partialFileBytes, "partial file",
                                        "partial files"));
  if (found.copyFiles > 0)
    findings.push_back(countedWithBytes(found.copyFiles, found.copyFileBytes, "unfinished copy",
                                        "unfinished copies"));
  if (found.cookieFiles > 0)
    findings.push_back(counted(found.cookieFiles, "cookie file", "cookie files"));
  if (found.temporaryFiles > 0)
    findings.push_back(counted(found.temporaryFiles, "half-written temporary file",
                               "half-written temporary files"));
  if (found.notLookedAt > 0)
    findings.push_back(
        joinText({counted(found.notLookedAt, "more hidden entry", "more hidden entries"),
                  " of jobs, not looked at"}));
  check.ok = findings.empty();
  std::string summary = joinText(
      {counted(found.jobs, "job", "jobs"), ", ", std::to_string(found.running), " running"});
  if (found.cookieFilesInUse > 0)
    summary.append(joinText({", ", counted(found.cookieFilesInUse, "cookie file", "cookie files"),
                             " that running downloads may use"}));
  check.details = {summary};
  for (auto& line : latestFailureLines(applicationFolder, found.latestFailedJob))
    check.details.push_back(std::move(line));
  if (check.ok) {
    check.summary = "none";
    return check;
  }
  check.summary = joinFindings(findings);
  std::vector<std::string> mends;
  if (found.workFolders + found.partialFiles + found.copyFiles + found.notLookedAt > 0)
    mends.push_back(
        joinText({"the work folders, partial files and unfinished copies of jobs "
                  "that are over are removed when you run this in Terminal:",
                  commandLine(joinText({nm, " clean"}))}));
  if (!found.examples.empty()) {
    std::string examples;
    for (const auto& path : found.examples) examples.append(joinText({" ", shellQuoted(path)}));
    mends.push_back(
        joinText({"the extension shows those downloads as stopped; start them again, then "
                  "remove what is left, for example:",
                  commandLine(joinText({"rm -rf", examples}))}));
  }
  // A mend that ends in a command goes on below it, on a line of its own.
  std::string mend;
  for (const auto& piece : mends) mend.append(joinText({mend.empty() ? "" : "\n", piece}));
  check.mend = mend;
  return check;
}

}  // namespace tavolin::cli
