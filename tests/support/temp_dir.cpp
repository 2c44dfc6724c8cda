#include "support/temp_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tavolin::testing {

TempDir::TempDir() {
  const char* variable = std::getenv("TMPDIR");
  std::string base = variable && *variable ? variable : "/tmp";
  // macOS gives $TMPDIR with a trailing slash.
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/tavolin-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  // The path as the system reports it (getcwd, "pwd -P"): on macOS $TMPDIR lies below /var, a
  // link to /private/var.
  char resolved[PATH_MAX];
  if (::realpath(pattern.c_str(), resolved) == nullptr) std::abort();
  path_ = resolved;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Folders a test made unwritable must not keep their content from being removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavolin::testing
