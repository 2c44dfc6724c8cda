#include "install/host_manifest.h"

#include <string_view>

#include "allowed_origins.h"
#include "install/manifest_places.h"

namespace tavolin {

namespace {

constexpr std::string_view hostDescription = "tavolin Video Downloader for macOS";

}  // namespace

Json hostManifest(const std::string& installedHost) {
  JsonArray origins;
  for (auto origin : allowedOrigins) origins.emplace_back(origin);
  return sortedObject(JsonMap{
      {"allowed_origins", Json(std::move(origins))},
      {"description", Json(hostDescription)},
      {"name", Json(hostManifestName)},
      {"path", Json(installedHost)},
      {"type", Json("stdio")},
  });
}

}  // namespace tavolin
