#pragma once

// An installation made as a user makes it: a package folder laid out as the ZIP unpacks, and the
// host's install mode run from it with a throwaway HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/host_run.h"
#include "support/process.h"

namespace tavolin::testing {

// The host's manifest file, in each browser's NativeMessagingHosts folder.
inline const std::string manifestFileName = "com.tavolin.video_downloader_macos.json";

// The package's three tool paths, in the order install mode copies them.
inline constexpr const char* packageTools[] = {"tools/yt-dlp", "tools/amd64/ffmpeg",
                                               "tools/amd64/ffprobe"};

// Lays out package with the built host and each tool as a script with content toolScript.
inline void makePackage(const std::string& package, const std::string& toolScript) {
  namespace fs = std::filesystem;
  fs::create_directories(package);
  fs::copy_file(hostBinary, package + "/tavolin-host");
  for (const char* tool : packageTools) {
    const std::string path = package + "/" + tool;
    fs::create_directories(fs::path(path).parent_path());
    writeText(path, toolScript);
    ::chmod(path.c_str(), 0755);
  }
}

// Runs package's tavolin-host in install mode with HOME=home; a failure fails the current test.
inline void installFrom(const std::string& package, const std::string& home) {
  ProcessOptions options;
  options.arguments = {"install"};
  options.environment = environmentWith({{"HOME", home}});
  auto run = runProcess(package + "/tavolin-host", options);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ(run.value().exitCode, 0) << run.value().err;
}

}  // namespace tavolin::testing
