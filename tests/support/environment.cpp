#include "support/environment.h"

#include <stdlib.h>

#include <utility>

namespace tavolin::testing {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) previous_ = old;
  put(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  put(name_, previous_);
}

}  // namespace tavolin::testing
