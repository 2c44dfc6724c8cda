#pragma once

// What a command runs with (the home and the two consoles), and reporting a failure on it.

#include <string>
#include <string_view>

#include "cli/display/console.h"

namespace tavolin::cli {

struct Context {
  std::string home;  // $HOME; empty when HOME is unset or not an absolute path
  Console& out;
  Console& err;
};

// Writes "tavolin-nm: <message>" on standard error and returns status.
int failure(Context& context, std::string_view message, int status);

}  // namespace tavolin::cli
