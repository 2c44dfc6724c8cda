#pragma once

// Where the host is registered with the browsers, and under which name: shared by the installer,
// which registers it with Google Chrome and Microsoft Edge, and by the support tool, which checks
// those and registers it with the other Chromium browsers.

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

// Another Chromium browser that can run the extension: the word that names it on tavolin-nm's
// command line, and where it looks for hosts. It is present when its folder below
// "Library/Application Support" (the folder's parent) exists.
struct OtherBrowser {
  std::string_view word;
  BrowserHostFolder place;
  std::string_view supportFolder;  // below the home folder: present when it exists
};

inline constexpr std::array<OtherBrowser, 9> otherBrowsers = {{
    {"chrome-beta",
     {"Google Chrome Beta", "Library/Application Support/Google/Chrome Beta/NativeMessagingHosts"},
     "Library/Application Support/Google/Chrome Beta"},
    {"chrome-dev",
     {"Google Chrome Dev", "Library/Application Support/Google/Chrome Dev/NativeMessagingHosts"},
     "Library/Application Support/Google/Chrome Dev"},
    {"chrome-canary",
     {"Google Chrome Canary",
      "Library/Application Support/Google/Chrome Canary/NativeMessagingHosts"},
     "Library/Application Support/Google/Chrome Canary"},
    {"chromium",
     {"Chromium", "Library/Application Support/Chromium/NativeMessagingHosts"},
     "Library/Application Support/Chromium"},
    {"brave",
     {"Brave", "Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts"},
     "Library/Application Support/BraveSoftware/Brave-Browser"},
    {"vivaldi",
     {"Vivaldi", "Library/Application Support/Vivaldi/NativeMessagingHosts"},
     "Library/Application Support/Vivaldi"},
    {"edge-beta",
     {"Microsoft Edge Beta",
      "Library/Application Support/Microsoft Edge Beta/NativeMessagingHosts"},
     "Library/Application Support/Microsoft Edge Beta"},
    {"edge-dev",
     {"Microsoft Edge Dev", "Library/Application Support/Microsoft Edge Dev/NativeMessagingHosts"},
     "Library/Application Support/Microsoft Edge Dev"},
    {"edge-canary",
     {"Microsoft Edge Canary",
      "Library/Application Support/Microsoft Edge Canary/NativeMessagingHosts"},
     "Library/Application Support/Microsoft Edge Canary"},
}};

}  // namespace tavolin
