#include "jobs/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <optional>

#include "base/path.h"
#include "base/patterns.h"
#include "jobs/job_files.h"
#include "jobs/job_liveness.h"
#include "jobs/save_lock.h"
#include "platform/file_tree.h"
#include "platform/system_error.h"

namespace tavolin {

namespace {

constexpr std::string_view hiddenPrefix = ".tavolin-";
constexpr std::string_view partialSuffix = ".partial";
constexpr std::string_view copySuffix = ".copy";
constexpr std::size_t jobIDSize = 32;

bool isLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether text is what mkdtemp and mkstemps put in place of "XXXXXX": six ASCII letters and
// digits, on macOS as on Linux.
bool isRandomPart(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), isLetterOrDigit);
}

std::string_view suffixOf(LeftoverKind kind) {
  switch (kind) {
    case LeftoverKind::partialFile:
      return partialSuffix;
    case LeftoverKind::copyFile:
      return copySuffix;
    case LeftoverKind::workFolder:
      break;
  }
  return {};
}

// The kind a hidden entry's name gives it: a partial file or a copy by its suffix, else a work
// folder.
LeftoverKind kindByName(std::string_view name) {
  if (name.ends_with(partialSuffix)) return LeftoverKind::partialFile;
  if (name.ends_with(copySuffix)) return LeftoverKind::copyFile;
  return LeftoverKind::workFolder;
}

// Whether the entry is of the kind its name says: a work folder a folder, the two others regular
// files; anything else (a link above all) is none of ours.
bool isOfKind(LeftoverKind kind, const struct stat& status) {
  return kind == LeftoverKind::workFolder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

enum class Action { remove, look };

// A job that is over, held for the removal of its entries.
struct OverJob {
  SaveLock lock;  // not held where the job has no lock file, or the caller holds it
  // The job had no lock file: one that turns up meanwhile is a run of it starting.
  std::string missingLockFile;
};

// Whether the job is provably over, and its lock, held, for the removal. A job without a lock
// file has nothing to hold, and none is made for it.
std::optional<OverJob> overJob(const std::string& applicationFolder, std::string_view id,
                               Action action) {
  if (!jobIsOver(applicationFolder, id)) return std::nullopt;
  if (action == Action::look) return OverJob{};
  // Held while its leftovers go: the job cannot start again in the meantime.
  std::string lockPath = saveLockPath(applicationFolder, id);
  auto lock = lockExistingSave(lockPath);
  if (lock.ok()) return OverJob{lock.take(), {}};
  if (exists(lockPath)) return std::nullopt;  // taken by someone else just now
  // Without the application folder itself, where every lock file is, nothing is known.
  struct stat app {};
  if (::stat(applicationFolder.c_str(), &app) != 0 || !S_ISDIR(app.st_mode)) return std::nullopt;
  return OverJob{SaveLock(), std::move(lockPath)};
}

// The entries of the three names after `after`, the first maxLeftoversAtOnce in byte order, and
// how many more there are. The folder is read whole before anything in it is removed: a listing
// that is changed under it may skip entries. Only those names are kept, so memory stays bounded
// however large the folder.
Result<LeftoverBatch> nextEntries(const std::string& folder, std::string_view after,
                                  std::vector<Leftover>& found) {
  LeftoverBatch batch;
  std::map<std::string, LeftoverKind> first;
  std::size_t count = 0;
  FolderListing listing(folder, true);
  if (!listing.valid()) return systemError("open", folder, listing.error());
  while (auto name = listing.next()) {
    if (!name->starts_with(hiddenPrefix) || *name <= after) continue;
    const LeftoverKind kind = kindByName(*name);
    if (leftoverJobID(*name, kind).empty()) continue;
    const std::string entry(*name);
    struct stat st {};
    if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isOfKind(kind, st))
      continue;
    ++count;
    if (first.size() == maxLeftoversAtOnce && entry > first.rbegin()->first) continue;
    first.emplace(entry, kind);
    if (first.size() > maxLeftoversAtOnce) first.erase(std::prev(first.end()));
  }
  if (listing.error() != 0) return systemError("readdir", folder, listing.error());
  batch.remaining = count - first.size();
  if (!first.empty()) batch.last = first.rbegin()->first;
  for (const auto& [name, kind] : first)
    found.push_back(Leftover{joinPath({folder, name}), leftoverJobID(name, kind), kind, 0});
  return batch;
}

Result<LeftoverBatch> leftoversIn(const std::string& applicationFolder, const std::string& folder,
                                  std::string_view heldJobID, Action action,
                                  std::string_view after) {
  std::vector<Leftover> found;
  auto listed = nextEntries(folder, after, found);
  if (!listed.ok()) return listed.error();
  LeftoverBatch& batch = listed.value();

  // One job at a time, holding its lock while its entries are measured and removed; in byte order
  // of their names, a job's entries stand together.
  for (auto first = found.begin(); first != found.end();) {
    const auto last = std::find_if(first, found.end(), [&](const Leftover& leftover) {
      return leftover.jobID != first->jobID;
    });
    // The caller's own job is over in every earlier run: the caller holds its lock.
    auto job = first->jobID == heldJobID ? std::optional<OverJob>(OverJob{})
                                         : overJob(applicationFolder, first->jobID, action);
    for (auto leftover = first; leftover != last; ++leftover) {
      if (!job || (!job->missingLockFile.empty() && exists(job->missingLockFile))) {
        batch.notOver.push_back(std::move(*leftover));
        continue;
      }
      leftover->bytes = treeBytes(leftover->path);
      if (action == Action::look) {
        batch.taken.push_back(std::move(*leftover));
        continue;
      }
      const Error failed = removeTreeSayingWhy(leftover->path);
      if (!exists(leftover->path)) {
        batch.taken.push_back(std::move(*leftover));
        continue;
      }
      leftover->bytes = treeBytes(leftover->path);
      std::string reason = failed ? failed.message() : std::string("it is still there");
      batch.kept.push_back(KeptLeftover{std::move(*leftover), std::move(reason)});
    }
    first = last;
  }
  return std::move(batch);
}

}  // namespace

std::string leftoverJobID(std::string_view name, LeftoverKind kind) {
  const std::string_view suffix = suffixOf(kind);
  if (!name.starts_with(hiddenPrefix) || !name.ends_with(suffix)) return {};
  name.remove_prefix(hiddenPrefix.size());
  name.remove_suffix(suffix.size());
  // <ID>-<random part>
  if (name.size() <= jobIDSize || name[jobIDSize] != '-') return {};
  const std::string_view id = name.substr(0, jobIDSize);
  if (!matchesJobID(id) || !isRandomPart(name.substr(jobIDSize + 1))) return {};
  return std::string(id);
}

Result<LeftoverBatch> reclaimLeftovers(const std::string& applicationFolder,
                                       const std::string& folder, std::string_view heldJobID,
                                       std::string_view after) {
  return leftoversIn(applicationFolder, folder, heldJobID, Action::remove, after);
}

Result<LeftoverBatch> listLeftovers(const std::string& applicationFolder, const std::string& folder,
                                    std::string_view heldJobID, std::string_view after) {
  return leftoversIn(applicationFolder, folder, heldJobID, Action::look, after);
}

}  // namespace tavolin
