#include "jobs/leftovers.h"

#include "jobs/job_liveness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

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

// The kind of hidden entry its status makes it: a folder is a work folder, a regular file a
// partial file or a copy by its name; anything else (a link above all) is none of ours.
std::optional<LeftoverKind> kindOf(std::string_view name, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return LeftoverKind::workFolder;
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  if (name.ends_with(partialSuffix)) return LeftoverKind::partialFile;
  if (name.ends_with(copySuffix)) return LeftoverKind::copyFile;
  return std::nullopt;
}

enum class Action { remove, look };

// Whether the job is provably over, and its lock, held, for the removal.
std::optional<SaveLock> lockIfOver(const std::string& applicationFolder, std::string_view id,
                                   Action action) {
  if (!jobIsOver(applicationFolder, id)) return std::nullopt;
  if (action == Action::look) return SaveLock();
  // Held while its leftovers go: the job cannot start again in the meantime.
  auto lock = lockSave(saveLockPath(applicationFolder, id));
  if (!lock.ok()) return std::nullopt;
  return lock.take();
}

Result<std::vector<Leftover>> leftoversIn(const std::string& applicationFolder,
                                          const std::string& folder, std::string_view heldJobID,
                                          Action action) {
  // The folder is read whole before anything in it is removed: a listing that is changed under
  // it may skip entries.
  std::vector<Leftover> found;
  {
    FolderListing listing(folder, true);
    if (!listing.valid()) return systemError("open", folder, listing.error());
    while (found.size() < maxLeftoversAtOnce) {
      auto name = listing.next();
      if (!name) break;
      if (!name->starts_with(hiddenPrefix)) continue;
      const std::string entry(*name);
      struct stat st {};
      if (::fstatat(listing.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const auto kind = kindOf(entry, st);
      if (!kind) continue;
      std::string id = leftoverJobID(entry, *kind);
      if (id.empty()) continue;
      found.push_back(Leftover{joinPath({folder, entry}), std::move(id), *kind, 0});
    }
    if (listing.error() != 0) return systemError("readdir", folder, listing.error());
  }

  // One job at a time, holding its lock while its entries are measured and removed.
  std::stable_sort(found.begin(), found.end(),
                   [](const Leftover& a, const Leftover& b) { return a.jobID < b.jobID; });
  std::vector<Leftover> taken;
  for (auto first = found.begin(); first != found.end();) {
    const auto last = std::find_if(first, found.end(), [&](const Leftover& leftover) {
      return leftover.jobID != first->jobID;
    });
    // The caller's own job is over in every earlier run: the caller holds its lock.
    auto lock = first->jobID == heldJobID ? std::optional<SaveLock>(SaveLock())
                                          : lockIfOver(applicationFolder, first->jobID, action);
    if (lock) {
      for (auto leftover = first; leftover != last; ++leftover) {
        leftover->bytes = treeBytes(leftover->path);
        if (action == Action::remove) {
          removeTree(leftover->path);
          struct stat st {};
          if (::lstat(leftover->path.c_str(), &st) == 0) continue;  // not (all) removed
        }
        taken.push_back(std::move(*leftover));
      }
      lock->release();
    }
    first = last;
  }
  return taken;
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

Result<std::vector<Leftover>> reclaimLeftovers(const std::string& applicationFolder,
                                               const std::string& folder,
                                               std::string_view heldJobID) {
  return leftoversIn(applicationFolder, folder, heldJobID, Action::remove);
}

Result<std::vector<Leftover>> listLeftovers(const std::string& applicationFolder,
                                            const std::string& folder, std::string_view heldJobID) {
  return leftoversIn(applicationFolder, folder, heldJobID, Action::look);
}

}  // namespace tavolin
