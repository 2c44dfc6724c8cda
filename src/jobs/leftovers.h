#pragma once

// What jobs that are over have left in the folders they wrote to: a worker's work folder
// ".tavolin-<ID>-<suffix>", a streamed receive's partial file ".tavolin-<ID>-<suffix>.partial" and
// a copy's hidden file ".tavolin-<ID>-<suffix>.copy", where <suffix> is the six ASCII letters and
// digits that the temporary-name creation (mkdtemp, mkstemps) put in place of "XXXXXX". A job is
// over by jobIsOver (jobs/job_liveness.h): its lock not held, and nothing of it counting as at
// work.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolin {

enum class LeftoverKind { workFolder, partialFile, copyFile };

struct Leftover {
  std::string path;   // absolute
  std::string jobID;  // the ID its name carries
  LeftoverKind kind;
  std::uint64_t bytes;  // its size as ls shows it (st_size); a work folder's is the sum of the
                        // sizes of everything in it
};

// The job ID that name carries when it is exactly one of the three hidden names above for an
// entry of that kind (a folder for the work folder, a regular file for the two others), or
// empty.
std::string leftoverJobID(std::string_view name, LeftoverKind kind);

// An entry that could not be removed, and the system's words for why ("unlink /a/b: Read-only
// file system"). Its bytes are what is still there.
struct KeptLeftover {
  Leftover leftover;
  std::string reason;
};

// What one call found in a folder. A call looks at the entries of the three names whose names
// come after `after` in byte order, the first maxLeftoversAtOnce of them: a caller that goes on
// after `last` until nothing remains meets every entry once, whatever could not be removed.
struct LeftoverBatch {
  std::vector<Leftover> taken;     // removed, or for listLeftovers what would be
  std::vector<KeptLeftover> kept;  // what removal failed to take
  std::vector<Leftover> notOver;   // of jobs that may still be at work: left alone (bytes 0)
  std::string last;                // the greatest name looked at; empty when none was
  std::size_t remaining = 0;       // entries of the three names after last, not looked at yet
};

// Removes from folder the hidden entries of jobs that are over and says what it removed and what
// it could not. Any name that is not exactly one of the three is never touched; a job whose lock
// is held (a live worker, a save in progress) keeps its files. The caller holds heldJobID's lock
// (or passes an empty one): that job's entries, made before the caller has made any of its own,
// are what an earlier run of the same job left (a save killed and now repeated) and go too. Each
// job's lock is held while its entries go, when it has a lock file: none is ever made for a job
// only looked at. The error is for a folder that cannot be read.
Result<LeftoverBatch> reclaimLeftovers(const std::string& applicationFolder,
                                       const std::string& folder, std::string_view heldJobID,
                                       std::string_view after = {});

// What reclaimLeftovers would remove from folder now, removing and creating nothing: each job's
// lock is tried and released at once, and a job without a lock file holds none.
Result<LeftoverBatch> listLeftovers(const std::string& applicationFolder, const std::string& folder,
                                    std::string_view heldJobID, std::string_view after = {});

// At most this many hidden entries are looked at in one folder in one call; the rest wait for
// the next.
inline constexpr std::size_t maxLeftoversAtOnce = 1000;

}  // namespace tavolin
