#include "cli/install/uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "base/folders.h"
#include "base/path.h"
#include "cli/doctor/leftovers_check.h"
#include "install/manifest_places.h"
#include "jobs/job_files.h"
#include "jobs/placement_intent.h"
#include "jobs/read_status.h"
#include "platform/file.h"
#include "platform/file_tree.h"
#include "platform/system_error.h"

namespace tavolin::cli {

namespace {

constexpr std::array<std::string_view, 6> jobFileSuffixes = {
    ".status", ".directory", ".cancel", ".lock", ".intent", ".log",
};
constexpr std::string_view lockSuffix = ".lock";
constexpr std::string_view statusSuffix = ".status";
constexpr std::string_view destinationSuffix = ".directory";
constexpr std::string_view intentSuffix = ".intent";
constexpr std::string_view temporaryPrefix = ".tavolin-";
constexpr std::string_view cookiePrefix = "cookies-";
constexpr std::array<std::string_view, 3> toolNames = {"yt-dlp", "ffmpeg", "ffprobe"};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// What an entry that is not a regular file is, for the report.
std::string_view kindName(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

std::string notOursDetail(mode_t mode, std::string_view expected) {
  std::string detail(kindName(mode));
  detail.append(", not ");
  detail.append(expected);
  return detail;
}

bool isMissing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

class Uninstaller {
 public:
  Uninstaller(const std::string& homeFolder, bool all,
              const std::function<void(const UninstallStep&)>& report)
      : home_(homeFolder), app_(applicationFolderOf(homeFolder)), all_(all), report_(report) {}

  UninstallOutcome run() {
    outcome_.running = findRunningJobs(app_);
    if (outcome_.running.count > 0) return outcome_;

    for (const auto& place : browserHostFolders) removeManifest(place.folder);
    for (const auto& browser : otherBrowsers) removeManifest(browser.place.folder);

    // The application folder as the installer wrote into it: a link in its place is followed.
    UniqueFd app(::open(app_.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!app.valid()) {
      if (!isMissing(errno)) fail(app_, systemError("open", app_, errno).message());
      return outcome_;
    }
    removeFileAt(app.get(), app_, "tavolin-host");
    // The running program may be this copy: its file goes, the process runs on.
    removeFileAt(app.get(), app_, "tavolin-nm");
    removeTools(app.get());

    if (!all_) {
      const std::size_t kept = countJobFiles();
      if (kept > 0) step({UninstallStep::Kind::keptJobFiles, app_, {}, kept});
      return outcome_;
    }
    // Once the job files are gone nothing finds what their jobs left behind, so that goes first.
    reclaimJobLeftovers();
    if (!removeJobFiles(app.get())) return outcome_;
    app.reset();
    removeFolder(app_, ::rmdir(app_.c_str()) == 0 ? 0 : errno);
    return outcome_;
  }

 private:
  void step(UninstallStep done) {
    switch (done.kind) {
      case UninstallStep::Kind::removed:
      case UninstallStep::Kind::reclaimed:
      case UninstallStep::Kind::jobFiles:
        outcome_.removedAny = true;
        break;
      case UninstallStep::Kind::notOurs:
      case UninstallStep::Kind::failed:
      case UninstallStep::Kind::unreadable:
      case UninstallStep::Kind::keptLeftover:
      case UninstallStep::Kind::leftAtWork:
        outcome_.failedAny = true;
        break;
      case UninstallStep::Kind::keptJobFiles:
      case UninstallStep::Kind::keptNotEmpty:
      case UninstallStep::Kind::keptFinders:
        break;
    }
    report_(done);
  }

  void fail(const std::string& path, std::string detail) {
    step({UninstallStep::Kind::failed, path, std::move(detail)});
  }

  void removeManifest(std::string_view hostsFolder) {
    const std::string path =
        joinPath({home_, hostsFolder, std::string(hostManifestName) + ".json"});
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (!isMissing(errno)) fail(path, systemError("lstat", path, errno).message());
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      step({UninstallStep::Kind::notOurs, path, notOursDetail(st.st_mode, "a manifest")});
      return;
    }
    // unlink never follows the last element: whatever has taken the name since goes, not what
    // it might point to.
    if (::unlink(path.c_str()) != 0) {
      if (!isMissing(errno)) fail(path, systemError("unlink", path, errno).message());
      return;
    }
    step({UninstallStep::Kind::removed, path});
  }

  // Removes the regular file name of the folder open as folderFd (at path folder).
  void removeFileAt(int folderFd, const std::string& folder, std::string_view name) {
    const std::string entry(name);
    const std::string path = joinPath({folder, name});
    struct stat st {};
    if (::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!isMissing(errno)) fail(path, systemError("lstat", path, errno).message());
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      step({UninstallStep::Kind::notOurs, path, notOursDetail(st.st_mode, "a file it installed")});
      return;
    }
    if (::unlinkat(folderFd, entry.c_str(), 0) != 0) {
      if (!isMissing(errno)) fail(path, systemError("unlink", path, errno).message());
      return;
    }
    step({UninstallStep::Kind::removed, path});
  }

  void removeTools(int appFd) {
    const std::string bin = toolFolderOf(app_);
    // Entered only when it is a folder: a link in its place is left with what it points to.
    UniqueFd fd(
        ::openat(appFd, "bin", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      struct stat st {};
      if (::fstatat(appFd, "bin", &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!isMissing(errno)) fail(bin, systemError("lstat", bin, errno).message());
      } else if (!S_ISDIR(st.st_mode)) {
        step({UninstallStep::Kind::notOurs, bin, notOursDetail(st.st_mode, "the tool folder")});
      } else {
        fail(bin, systemError("open", bin, error).message());
      }
      return;
    }
    for (auto tool : toolNames) removeFileAt(fd.get(), bin, tool);
    for (const auto& name : temporaryNames(bin)) removeFileAt(fd.get(), bin, name);
    fd.reset();
    removeFolder(bin, ::unlinkat(appFd, "bin", AT_REMOVEDIR) == 0 ? 0 : errno);
  }

  // The half-written files the file writer left in the tool folder, read whole before any goes.
  static std::vector<std::string> temporaryNames(const std::string& folder) {
    std::vector<std::string> names;
    // Only names are taken from the listing: each is removed through the tool folder held open,
    // whatever may have taken its path meanwhile.
    FolderListing listing(folder, false);
    while (names.size() < maxJobFilesAtOnce) {
      auto name = listing.next();
      if (!name) break;
      if (name->starts_with(temporaryPrefix)) names.emplace_back(*name);
    }
    return names;
  }

  // Reports the end of an emptied folder: removed, kept for the entries still in it, or failed.
  void removeFolder(const std::string& path, int error) {
    if (error == 0) {
      step({UninstallStep::Kind::removed, path});
    } else if (error == ENOTEMPTY || error == EEXIST) {
      step({UninstallStep::Kind::keptNotEmpty, path});
    } else if (!isMissing(error)) {
      fail(path, systemError("rmdir", path, error).message());
    }
  }

  std::size_t countJobFiles() {
    std::size_t count = 0;
    FolderListing listing(app_, true);
    while (auto name = listing.next()) {
      if (!isJobFileName(*name)) continue;
      const std::string entry(*name);
      struct stat st {};
      if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        ++count;
    }
    return count;
  }

  void reclaimJobLeftovers() {
    for (const auto& folder : jobFolders(app_)) {
      struct stat st {};
      // A folder that is gone (deleted, or on a drive that is not attached) holds nothing.
      if (::stat(folder.c_str(), &st) != 0 && isMissing(errno)) continue;
      // Each call looks at the entries after the last one the call before looked at, so this
      // ends, whatever could not be removed.
      std::string after;
      for (;;) {
        auto batch = reclaimLeftovers(app_, folder, "", after);
        if (!batch.ok()) {
          step({UninstallStep::Kind::unreadable, folder, batch.error().message()});
          keptFolders_.insert(folder);
          break;
        }
        for (auto& leftover : batch.value().taken) {
          UninstallStep done{UninstallStep::Kind::reclaimed, leftover.path};
          done.leftover = std::move(leftover);
          step(std::move(done));
        }
        for (auto& kept : batch.value().kept) {
          UninstallStep done{UninstallStep::Kind::keptLeftover, kept.leftover.path, kept.reason};
          done.leftover = std::move(kept.leftover);
          step(std::move(done));
          keptFolders_.insert(folder);
        }
        for (auto& left : batch.value().notOver) {
          step({UninstallStep::Kind::leftAtWork, left.path});
          keptFolders_.insert(folder);
        }
        if (batch.value().remaining == 0 || batch.value().last <= after) break;
        after = std::move(batch.value().last);
      }
    }
  }

  // The folder the job file name names, for a destination file or an intent record.
  std::optional<std::string> folderNamedBy(std::string_view name) const {
    if (jobIDOfFileName(name, destinationSuffix)) {
      auto folder = readJobFile(joinPath({app_, name}));
      if (folder.ok()) return folder.take();
    } else if (auto id = jobIDOfFileName(name, intentSuffix)) {
      auto intent = readIntent(app_, *id);
      if (intent.ok()) return std::move(intent.value().Folder);
    }
    return std::nullopt;
  }

  // Whether the job file name names a folder where something stays: it is kept, for the doctor
  // and clean to find what stays.
  bool findsWhatStays(std::string_view name) const {
    if (keptFolders_.empty()) return false;
    const auto folder = folderNamedBy(name);
    return folder && keptFolders_.count(*folder) > 0;
  }

  // Removes every job file, a bounded batch per listing: a folder that changes while it is
  // listed may have entries skipped, so each batch is listed whole first. Each listing takes
  // only files that are then removed or end the loop, so this ends. Whether all went.
  bool removeJobFiles(int appFd) {
    std::size_t removed = 0;
    bool complete = true;
    for (;;) {
      std::vector<std::string> names;
      {
        FolderListing listing(app_, true);
        if (!listing.valid()) {
          fail(app_, systemError("open", app_, listing.error()).message());
          complete = false;
          break;
        }
        while (names.size() < maxJobFilesAtOnce) {
          auto name = listing.next();
          if (!name) break;
          if (!isJobFileName(*name)) continue;
          const std::string entry(*name);
          struct stat st {};
          if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(st.st_mode) && !findsWhatStays(entry))
            names.push_back(entry);
        }
      }
      if (names.empty()) break;
      for (const auto& name : names) {
        if (::unlinkat(appFd, name.c_str(), 0) == 0 || isMissing(errno)) {
          ++removed;
          continue;
        }
        // The first failure (a folder that may not be written) would be every other's too.
        const std::string path = joinPath({app_, name});
        fail(path, systemError("unlink", path, errno).message());
        complete = false;
        break;
      }
      if (!complete) break;
    }
    if (removed > 0) step({UninstallStep::Kind::jobFiles, app_, {}, removed});
    return reportFinders() && complete;
  }

  // Says which job files were kept to find what stays, by the folder they name. Whether none
  // was.
  bool reportFinders() {
    if (keptFolders_.empty()) return true;
    std::map<std::string, std::size_t> finders;
    FolderListing listing(app_, true);
    while (auto name = listing.next()) {
      if (!name->ends_with(destinationSuffix) && !name->ends_with(intentSuffix)) continue;
      const auto folder = folderNamedBy(*name);
      if (folder && keptFolders_.count(*folder) > 0) ++finders[*folder];
    }
    for (const auto& [folder, count] : finders)
      step({UninstallStep::Kind::keptFinders, app_, folder, count});
    return finders.empty();
  }

  const std::string& home_;
  const std::string app_;
  const bool all_;
  const std::function<void(const UninstallStep&)>& report_;
  UninstallOutcome outcome_;
  // The folders where something of a job stays: what it left could not be removed, or the
  // folder could not be searched.
  std::set<std::string> keptFolders_;
};

}  // namespace

bool isJobFileName(std::string_view name) {
  if (name.starts_with(cookiePrefix) || name.starts_with(temporaryPrefix)) return true;
  for (auto suffix : jobFileSuffixes)
    if (jobIDOfFileName(name, suffix)) return true;
  return false;
}

RunningJobs findRunningJobs(const std::string& applicationFolder) {
  RunningJobs running;
  const auto add = [&](std::string_view id) {
    ++running.count;
    if (running.examples.size() < maxRunningExamples) running.examples.emplace_back(id);
  };
  FolderListing listing(applicationFolder, true);
  while (auto name = listing.next()) {
    if (auto id = jobIDOfFileName(*name, lockSuffix)) {
      // A lock file is always a regular file; anything else under its name holds no lock.
      struct stat st {};
      const std::string entry(*name);
      if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      if (!jobIsOver(applicationFolder, *id)) add(*id);
    } else if (auto statusID = jobIDOfFileName(*name, statusSuffix)) {
      // A job with a lock file is judged by its lock alone, above.
      if (exists(saveLockPath(applicationFolder, *statusID))) continue;
      const std::string statusJob(*statusID);
      if (readStatus(applicationFolder, statusJob, DestinationFile::skip).State == "running")
        add(statusJob);
    }
  }
  return running;
}

UninstallOutcome uninstall(const std::string& homeFolder, bool all,
                           const std::function<void(const UninstallStep&)>& report) {
  return Uninstaller(homeFolder, all, report).run();
}

}  // namespace tavolin::cli
