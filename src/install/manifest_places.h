#pragma once

// Where the installer registers the host with the browsers, and under which name: shared with
// the support tool, which checks what the installer wrote.

#include <array>
#include <string_view>

namespace tavolin {

// The native-messaging host's name; its manifest is this name followed by ".json".
inline constexpr std::string_view hostManifestName = "com.tavolin.video_downloader_macos";

struct BrowserHostFolder {
  std::string_view browser;  // as users name it
  std::string_view folder;   // the browser's per-user folder of hosts, below the home folder
};

// In the order the installer writes them.
inline constexpr std::array<BrowserHostFolder, 2> browserHostFolders = {{
    {"Google Chrome", "Library/Application Support/Google/Chrome/NativeMessagingHosts"},
    {"Microsoft Edge", "Library/Application Support/Microsoft Edge/NativeMessagingHosts"},
}};

}  // namespace tavolin
