#pragma once

// Running the built host as the browser does: one request frame in, one reply frame out.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavolin::testing {

// The product executable, and the test build that can run fakes of the system's programs.
inline const std::string hostBinary = TAVOLIN_HOST_BINARY;
inline const std::string hostWithFakesBinary = TAVOLIN_HOST_WITH_FAKES_BINARY;

// body with its 4-byte native-order length in front.
std::string frame(std::string_view body);

struct HostAnswer {
  int exitCode = -1;
  std::string reply;  // the reply body when exactly one whole frame came back
  std::string raw;    // everything written to standard output
  std::string err;
};

// Starts binary with the first allowed origin and HOME=home (plus extra variables), sends one
// frame holding requestBody and returns what came back. Extra variables replace inherited ones
// of the same name. A launcher (a program and its first
// arguments, such as a mode of the test helper) starts the binary when given.
HostAnswer askHost(const std::string& home, std::string_view requestBody,
                   const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                   const std::string& binary = hostBinary,
                   const std::vector<std::string>& launcher = {});

// The test helper program, whose modes can serve as a launcher.
inline const std::string testHelperBinary = TAVOLIN_TEST_HELPER;

}  // namespace tavolin::testing
