#include "install/install.h"

#include <array>
#include <string_view>

#include "base/folders.h"
#include "base/path.h"
#include "install/host_manifest.h"
#include "install/manifest_places.h"
#include "jobs/write_file.h"
#include "platform/file.h"

namespace tavolin {

namespace {

struct Tool {
  std::string_view name;
  std::string_view sourceFolder;  // below the package's "tools" folder
};

// In the order of every check and copy.
constexpr std::array<Tool, 3> tools = {{{"yt-dlp", ""}, {"ffmpeg", "amd64"}, {"ffprobe", "amd64"}}};

// A source is usable when it is (or links to) a regular file that is not empty.
bool isUsableSource(const std::string& path) {
  auto info = fileStatus(path);
  return info.ok() && S_ISREG(info.value().st_mode) && info.value().st_size > 0;
}

}  // namespace

Error install(const std::string& homeFolder, const std::string& applicationFolder,
              const std::string& executablePath) {
  auto executable = readWholeFile(executablePath);
  if (!executable.ok()) return executable.error();

  const std::string toolFolder = toolFolderOf(applicationFolder);
  const std::string packageTools = joinPath({parentPath(executablePath), "tools"});
  std::array<std::string, tools.size()> sources;
  for (std::size_t i = 0; i < tools.size(); ++i)
    sources[i] = joinPath({packageTools, tools[i].sourceFolder, tools[i].name});

  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!isUsableSource(sources[i]))
      return Error("Missing " + std::string(tools[i].name) +
                   ". Extract the complete tavolin Video Downloader ZIP and try again.");
  }

  if (Error e = makeDirectories(toolFolder, 0700)) return e;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    auto bytes = readWholeFile(sources[i]);
    if (!bytes.ok()) return bytes.error();
    if (Error e = writeFile(joinPath({toolFolder, tools[i].name}), bytes.value(), 0700)) return e;
  }

  const std::string installedHost = joinPath({applicationFolder, "tavolin-host"});
  if (Error e = writeFile(installedHost, executable.value(), 0700)) return e;

  const Json manifest = hostManifest(installedHost);
  const std::string manifestName = std::string(hostManifestName) + ".json";
  for (const auto& place : browserHostFolders) {
    const std::string browserFolder = joinPath({homeFolder, place.folder});
    if (Error e = makeDirectories(browserFolder, 0755)) return e;
    if (Error e = writeJSON(joinPath({browserFolder, manifestName}), manifest)) return e;
  }
  return Error::none();
}

}  // namespace tavolin
