#pragma once

// The commands of tavolin-nm. Each takes its own arguments (after the command word) and returns
// the process's exit status (cli/exit_status.h).

#include "cli/context.h"
#include "cli/options.h"

namespace tavolin::cli {

int runSend(Context& context, const Arguments& arguments);
int runWatch(Context& context, const Arguments& arguments);
int runCancel(Context& context, const Arguments& arguments);
int runDownload(Context& context, const Arguments& arguments);
int runSaveTelegram(Context& context, const Arguments& arguments);
int runDoctor(Context& context, const Arguments& arguments);
int runClean(Context& context, const Arguments& arguments);
int runRegister(Context& context, const Arguments& arguments);
int runUpdateTools(Context& context, const Arguments& arguments);
int runUninstall(Context& context, const Arguments& arguments);

}  // namespace tavolin::cli
