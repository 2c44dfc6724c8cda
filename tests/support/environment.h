#pragma once

#include <optional>
#include <string>

namespace tavolin::testing {

// Sets (or, with no value, unsets) an environment variable of this process for the life of the
// object, and puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace tavolin::testing
