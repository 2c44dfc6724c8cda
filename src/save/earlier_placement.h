#pragma once

// A Telegram save that was killed after its video took a name of the user's but before its
// status file recorded that name leaves the video unrecorded in the chat folder. The job's intent
// record (jobs/placement_intent.h) names the file that was about to take the name; the repeat of
// the save finds it here and records it instead of placing the video a second time.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jobs/placement_intent.h"
#include "save/save_video.h"

namespace tavolin {

// The most names looked at for an earlier placement: the wanted name and its numbered variants.
inline constexpr int maxEarlierPlacementNames = 1000;

// The job's intent record when it is for the name in folder and carries the identity of a file
// that was about to take that name; nothing otherwise.
std::optional<PlacementIntent> earlierPlacementIntent(const std::string& applicationFolder,
                                                      std::string_view jobID,
                                                      const std::string& folder,
                                                      const std::string& name);

// The first of folder/name and its numbered variants, in saveVideo's order and at most
// maxEarlierPlacementNames of them, that is a regular file (links not followed) with the
// intent's device and inode and exactly size bytes; nothing when none is. Only that folder is
// looked in.
std::optional<std::string> findEarlierPlacement(const std::string& folder, const std::string& name,
                                                const PlacementIntent& intent, std::int64_t size);

// A saveVideo hook that rewrites the job's intent record with the identity of the file about to
// take a name, whenever that identity differs from the one last written; the intent's Folder and
// Name stay. A failed write stops the placement.
BeforeClaim recordingPlacement(const std::string& applicationFolder, std::string_view jobID,
                               PlacementIntent intent);

}  // namespace tavolin
