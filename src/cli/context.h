#pragma once

// What a command runs with (the home, the two consoles and how hints name tavolin-nm), and
// reporting a failure on it.

#include <string>
#include <string_view>

#include "cli/display/console.h"

namespace tavolin::cli {

struct Context {
  std::string home;  // $HOME; empty when HOME is unset or not an absolute path
  Console& out;
  Console& err;
  // The words that run tavolin-nm in the user's shell (nmInvocation), for hints.
  std::string nm = "tavolin-nm";

  // A tavolin-nm command as the user can type it: command("clean") is "tavolin-nm clean", or the
  // installed program's quoted path followed by " clean".
  std::string command(std::string_view words) const;
};

// Writes "tavolin-nm: <message>" on standard error and returns status.
int failure(Context& context, std::string_view message, int status);

}  // namespace tavolin::cli
