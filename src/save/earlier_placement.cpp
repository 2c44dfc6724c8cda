#include "save/earlier_placement.h"

#include <sys/stat.h>

#include <memory>

#include "base/path.h"

namespace tavolin {

namespace {

bool sameIdentity(const PlacementIntent& intent, const struct stat& file) {
  return intent.Device == static_cast<std::int64_t>(file.st_dev) &&
         intent.Inode == static_cast<std::int64_t>(file.st_ino) &&
         intent.Size == static_cast<std::int64_t>(file.st_size);
}

}  // namespace

std::optional<PlacementIntent> earlierPlacementIntent(const std::string& applicationFolder,
                                                      std::string_view jobID,
                                                      const std::string& folder,
                                                      const std::string& name) {
  auto intent = readIntent(applicationFolder, jobID);
  if (!intent.ok()) return std::nullopt;
  const PlacementIntent& found = intent.value();
  if (found.Folder != folder || found.Name != name || found.Inode == 0 || found.Size <= 0)
    return std::nullopt;
  return found;
}

std::optional<std::string> findEarlierPlacement(const std::string& folder, const std::string& name,
                                                const PlacementIntent& intent, std::int64_t size) {
  if (intent.Size != size) return std::nullopt;
  NameCandidates names(joinPath({folder, name}));
  for (int i = 0; i < maxEarlierPlacementNames; ++i, names.advance()) {
    struct stat file {};
    if (::lstat(names.current().c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        sameIdentity(intent, file))
      return names.current();
  }
  return std::nullopt;
}

BeforeClaim recordingPlacement(const std::string& applicationFolder, std::string_view jobID,
                               PlacementIntent intent) {
  // Shared by the copies saveVideo may make of the hook.
  struct Recorder {
    std::string applicationFolder;
    std::string jobID;
    PlacementIntent written;
  };
  auto recorder = std::make_shared<Recorder>(
      Recorder{applicationFolder, std::string(jobID), std::move(intent)});
  return [recorder](const struct stat& placing) {
    if (sameIdentity(recorder->written, placing)) return Error::none();
    PlacementIntent next = recorder->written;
    next.Device = static_cast<std::int64_t>(placing.st_dev);
    next.Inode = static_cast<std::int64_t>(placing.st_ino);
    next.Size = static_cast<std::int64_t>(placing.st_size);
    if (Error e = writeIntent(recorder->applicationFolder, recorder->jobID, next)) return e;
    recorder->written = std::move(next);
    return Error::none();
  };
}

}  // namespace tavolin
