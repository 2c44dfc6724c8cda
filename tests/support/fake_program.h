#pragma once

#include <string>
#include <vector>

namespace tavolin::testing {

// A stand-in for one of the system's programs, placed at root + fixedPath (for example
// root + "/usr/bin/open") where test builds look for it when TAVOLIN_TEST_PROGRAM_ROOT is root.
// It records its arguments and answers with the output, error text and exit status given.
class FakeProgram {
 public:
  FakeProgram(const std::string& root, const std::string& fixedPath);

  void answer(const std::string& out, const std::string& err, int exitStatus);
  // The arguments of the last run; empty when it never ran.
  std::vector<std::string> arguments() const;
  bool ran() const;
  // Removes the program, so starting it fails.
  void remove();

 private:
  std::string path_, folder_;
};

}  // namespace tavolin::testing
