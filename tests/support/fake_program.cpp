#include "support/fake_program.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/files.h"

namespace tavolin::testing {

namespace fs = std::filesystem;

FakeProgram::FakeProgram(const std::string& root, const std::string& fixedPath)
    : path_(root + fixedPath), folder_(root + fixedPath + ".fake") {
  fs::create_directories(fs::path(path_).parent_path());
  fs::create_directories(folder_);
  // The answer lives in files beside the script, so tests never quote text into shell code.
  writeText(path_,
            "#!/bin/sh\n"
            "d='" +
                folder_ +
                "'\n"
                "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                "cat \"$d/out\"\n"
                "cat \"$d/err\" >&2\n"
                "exit $(cat \"$d/status\")\n");
  ::chmod(path_.c_str(), 0755);
  answer("", "", 0);
}

void FakeProgram::answer(const std::string& out, const std::string& err, int exitStatus) {
  writeText(folder_ + "/out", out);
  writeText(folder_ + "/err", err);
  writeText(folder_ + "/status", std::to_string(exitStatus));
}

bool FakeProgram::ran() const {
  return fs::exists(folder_ + "/args");
}

std::vector<std::string> FakeProgram::arguments() const {
  std::vector<std::string> args;
  std::string all = readText(folder_ + "/args");
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

void FakeProgram::remove() {
  fs::remove(path_);
}

}  // namespace tavolin::testing
