#pragma once

// Job IDs as a user types them: whole, or the start of one, such as the 8 digits a progress bar
// shows.

#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavolin::cli {

// The job IDs meant by words, in their order, each once. A whole ID (32 lower-case hexadecimal
// digits) is taken as it is; a shorter run of them stands for the one job of applicationFolder
// (a status file "<ID>.status") whose ID begins with it. Fails, naming the word, on one that is
// no such run, one that no job ID begins with, and one that several do (the first few named).
Result<std::vector<std::string>> resolveJobIDs(std::span<const std::string> words,
                                               const std::string& applicationFolder);

}  // namespace tavolin::cli
