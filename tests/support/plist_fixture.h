#pragma once

// Property lists for tests, written by Python's plistlib (python3 must be on the search path), so
// that readers are tested against another implementation's output rather than our own idea of it.

#include <string>
#include <vector>

namespace tavolin::testing {

struct PlistForms {
  std::string xml;
  std::string binary;
};

// The bytes plistlib writes for each value, a Python expression ("{'Key': False}"; the module
// datetime may be named in it), in both forms; python3 runs once for all of them. Fails the
// current test and returns empty texts when python3 cannot make them.
std::vector<PlistForms> plistBytes(const std::vector<std::string>& values);

}  // namespace tavolin::testing
