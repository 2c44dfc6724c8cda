// The one executable, in three roles chosen by the first argument: host mode (an extension
// origin), worker mode ("worker" and a job ID) and install mode ("install").

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "allowed_origins.h"
#include "base/folders.h"
#include "base/patterns.h"
#include "download/run_download.h"
#include "host/serve.h"
#include "install/install.h"
#include "platform/executable_path.h"
#include "platform/fd_stream.h"

namespace {

int runInstall(const std::string& home, const std::string& applicationFolder) {
  // A closed standard error must turn into a failed write, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  auto executable = tavolin::executablePath();
  tavolin::Error error = executable.ok()
                             ? tavolin::install(home, applicationFolder, executable.value())
                             : executable.error();
  if (error) {
    std::string line = error.message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  return 0;
}

int runHost(const std::string& home, const std::string& applicationFolder) {
  // A browser that goes away must turn into a failed write, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  tavolin::FdReader in(STDIN_FILENO);
  tavolin::FdWriter out(STDOUT_FILENO);
  return tavolin::serve(in, out, home, applicationFolder) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  tavolin::rememberStartDirectory();
  // A parent may hand down SIGCHLD ignored, and then the system reaps our children itself and
  // every wait for one fails. We wait for the programs we run, so take the default back.
  ::signal(SIGCHLD, SIG_DFL);

  const std::string home = tavolin::homeFolderOf(std::getenv("HOME"));
  if (home.empty() || argc < 2) return 1;
  const std::string applicationFolder = tavolin::applicationFolderOf(home);
  const std::string_view first = argv[1];

  if (first == "install") return runInstall(home, applicationFolder);

  if (first == "worker" && argc == 3 && tavolin::matchesJobID(argv[2]))
    return tavolin::runDownload(applicationFolder, argv[2]) ? 1 : 0;

  const auto& origins = tavolin::allowedOrigins;
  if (std::find(origins.begin(), origins.end(), first) == origins.end()) return 1;
  return runHost(home, applicationFolder);
}
