#pragma once

// Small file-system helpers for setting up and checking tests. They fail the current test
// (without stopping it) when the system refuses.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavolin::testing {

// Sets the file-creation mask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// Creates or replaces path with text (plainly, not through the product's writer).
void writeText(const std::string& path, std::string_view text);
// The content of path; "" when it cannot be read.
std::string readText(const std::string& path);
// The permission bits of path itself (links not followed); 0 when it does not exist.
mode_t permissionBits(const std::string& path);
// The status of path itself (links not followed); zeros when it cannot be read.
struct stat statusOf(const std::string& path);
// Whether a and b are names of one file.
bool sameFile(const std::string& a, const std::string& b);
// The names in folder, sorted, without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);

}  // namespace tavolin::testing
