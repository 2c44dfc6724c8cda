#include "cli/browsers.h"

#include <sys/stat.h>

#include <array>

#include "base/path.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view parentFolder(std::string_view folder) {
  return folder.substr(0, folder.rfind('/'));
}

// The two browsers install.command registers with, named as the others are.
constexpr std::array<OtherBrowser, 2> installerBrowsers = {{
    {"chrome", browserHostFolders[0], parentFolder(browserHostFolders[0].folder)},
    {"edge", browserHostFolders[1], parentFolder(browserHostFolders[1].folder)},
}};

}  // namespace

std::optional<OtherBrowser> browserNamed(std::string_view word) {
  for (const auto& browser : otherBrowsers)
    if (browser.word == word) return browser;
  for (const auto& browser : installerBrowsers)
    if (browser.word == word) return browser;
  return std::nullopt;
}

std::string browserWords() {
  std::string words;
  const auto add = [&](std::string_view word) {
    if (!words.empty()) words.append(", ");
    words.append(word);
  };
  for (const auto& browser : otherBrowsers) add(browser.word);
  for (const auto& browser : installerBrowsers) add(browser.word);
  return words;
}

bool browserPresent(const std::string& homeFolder, const OtherBrowser& browser) {
  const auto status = fileStatusIfAny(joinPath({homeFolder, browser.supportFolder}));
  return status && S_ISDIR(status->st_mode);
}

}  // namespace tavolin::cli
