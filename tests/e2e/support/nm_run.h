#pragma once

// Running the built tavolin-nm from the end-to-end tests.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace tavolin::testing {

inline const std::string nmBinary = TAVOLIN_NM_BINARY;
// The same program built with the test seams (tests/seams).
inline const std::string nmWithFakesBinary = TAVOLIN_NM_WITH_FAKES_BINARY;

using Variables = std::vector<std::pair<std::string, std::string>>;

// A folder whose "tavolin-nm" is a link to binary, made once per binary and test process: with
// it first on PATH, the program's hints name it by its bare name, as for a user who put it there.
inline std::string nmPathFolder(const std::string& binary) {
  static std::map<std::string, std::string> folders;
  auto& folder = folders[binary];
  if (folder.empty()) {
    std::string pattern = "/tmp/tavolin-nm-path.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr &&
        ::symlink(binary.c_str(), (pattern + "/tavolin-nm").c_str()) == 0)
      folder = pattern;
  }
  return folder;
}

// Runs tavolin-nm (or binary) with args, HOME=home and the variables given (replacing inherited
// ones of the same name), and waits for it. PATH starts with nmPathFolder(binary) unless the
// variables give PATH. COLUMNS is 9999 unless they give it, so that what the doctor finds is on
// the lines it belongs to: a test of how lines are wrapped gives the width (or "", for 80).
inline ProcessResult runNm(const std::string& home, const std::vector<std::string>& args,
                           const Variables& variables = {}, const std::string& binary = nmBinary) {
  ProcessOptions options;
  options.arguments = args;
  const char* inherited = std::getenv("PATH");
  auto environment = environmentWith(
      {{"HOME", home},
       {"PATH", nmPathFolder(binary) + ":" + (inherited ? inherited : "/usr/bin:/bin")},
       {"COLUMNS", "9999"}});
  for (const auto& variable : variables) {
    const std::string prefix = variable.first + "=";
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(prefix); });
    environment.push_back(prefix + variable.second);
  }
  options.environment = environment;
  auto run = runProcess(binary, options);
  EXPECT_TRUE(run.ok()) << run.error().message();
  return run.ok() ? run.value() : ProcessResult{};
}

// The lines of text, without their newlines.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tavolin::testing
