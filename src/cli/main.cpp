// tavolin-nm: the support tool. It plays the browser's part towards the host (send, watch,
// cancel, download, save-telegram), checks an installation (doctor), removes what jobs that are
// over left behind (clean), registers the host with other Chromium browsers (register), brings
// yt-dlp up to date (update-tools) and takes the installation apart (uninstall).

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/folders.h"
#include "base/version.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/help.h"
#include "cli/interruption.h"
#include "cli/nm_invocation.h"
#include "cli/options.h"
#include "cli/text.h"
#include "platform/executable_path.h"

namespace {

using tavolin::cli::Arguments;
using tavolin::cli::Context;

constexpr std::array<std::string_view, 1> hostOptions = {"host"};
constexpr std::array<std::string_view, 3> downloadOptions = {"host", "dir", "title"};
constexpr std::array<std::string_view, 3> telegramOptions = {"host", "chat", "dir"};
constexpr std::array<std::string_view, 1> downloadFlags = {"no-wait"};
constexpr std::array<std::string_view, 1> uninstallFlags = {"all"};

int showHelp(Context& context) {
  (void)context.out.write(tavolin::cli::helpText);
  return tavolin::cli::exitSuccess;
}

// The part of the help about command, or an unknown command's usage error.
int showCommandHelp(Context& context, std::string_view command) {
  auto text = tavolin::cli::commandHelp(command, context.nm);
  if (!text)
    return tavolin::cli::usageError(
        context, tavolin::cli::joinText({"unknown command ", tavolin::cli::quoted(command)}));
  (void)context.out.write(*text);
  return tavolin::cli::exitSuccess;
}

// tavolin-nm help [COMMAND]
int runHelp(Context& context, const Arguments& arguments) {
  if (arguments.positionals.size() > 1)
    return tavolin::cli::usageError(context, "help takes at most one argument, a command");
  if (arguments.positionals.empty()) return showHelp(context);
  return showCommandHelp(context, arguments.positionals.front());
}

struct Command {
  std::string_view name;
  std::span<const std::string_view> options;
  int (*run)(Context&, const Arguments&);
  std::span<const std::string_view> flags = {};
};

const std::array<Command, 11> commands = {{
    {"send", hostOptions, tavolin::cli::runSend},
    {"watch", hostOptions, tavolin::cli::runWatch},
    {"cancel", hostOptions, tavolin::cli::runCancel},
    {"download", downloadOptions, tavolin::cli::runDownload, downloadFlags},
    {"save-telegram", telegramOptions, tavolin::cli::runSaveTelegram},
    {"doctor", {}, tavolin::cli::runDoctor},
    {"clean", {}, tavolin::cli::runClean},
    {"register", {}, tavolin::cli::runRegister},
    {"update-tools", {}, tavolin::cli::runUpdateTools},
    {"uninstall", {}, tavolin::cli::runUninstall, uninstallFlags},
    {"help", {}, runHelp},
}};

int showVersion(Context& context) {
  (void)context.out.write(tavolin::cli::joinText({"tavolin-nm ", tavolin::hostVersion, "\n"}));
  return tavolin::cli::exitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // A host that goes away must turn into a failed write, not a signal; and the hosts started
  // here are waited for, whatever the parent left.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);

  tavolin::rememberStartDirectory();
  tavolin::cli::Console out(STDOUT_FILENO), err(STDERR_FILENO);
  Context context{tavolin::homeFolderOf(std::getenv("HOME")), out, err};
  context.nm = tavolin::cli::nmInvocation(context.home);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    if (args.size() > 1) return tavolin::cli::usageError(context, "--version takes no arguments");
    return showVersion(context);
  }

  // Options before the command word: --host, or --help alone.
  std::size_t first = 0;
  while (first < args.size() && args[first].starts_with("-")) {
    if (args[first] == "--host" || args[first] == "--help" || args[first] == "-h") {
      first += args[first] == "--host" ? 2 : 1;
    } else if (args[first].starts_with("--host=")) {
      ++first;
    } else {
      break;
    }
  }
  first = std::min(first, args.size());
  const std::span<const std::string> leading(args.data(), first);
  auto global = tavolin::cli::parseArguments(leading, hostOptions);
  if (!global.ok()) return tavolin::cli::usageError(context, global.error().message());
  if (first == args.size()) {
    if (global.value().help) return showHelp(context);
    return tavolin::cli::usageError(context, "no command given");
  }

  const std::string& word = args[first];
  const Command* command = nullptr;
  for (const auto& c : commands) {
    if (c.name == word) command = &c;
  }
  if (command == nullptr)
    return tavolin::cli::usageError(
        context, tavolin::cli::joinText({"unknown command ", tavolin::cli::quoted(word)}));

  const std::span<const std::string> rest(args.data() + first + 1, args.size() - first - 1);
  auto parsed = tavolin::cli::parseArguments(rest, command->options, command->flags);
  if (!parsed.ok()) return tavolin::cli::usageError(context, parsed.error().message());
  if (global.value().help || parsed.value().help) return showCommandHelp(context, word);
  if (auto host = global.value().value("host")) {
    if (command->options.empty() || parsed.value().values.count("host") > 0)
      return tavolin::cli::usageError(
          context, parsed.value().values.count("host") > 0
                       ? "option --host is given twice"
                       : tavolin::cli::joinText({word, " does not take --host"}));
    parsed.value().values.emplace("host", *host);
  }
  const int status = command->run(context, parsed.value());
  // A command that caught Ctrl-C (or SIGTERM, SIGHUP) has left its work in order; the process
  // now ends by that signal, as the shell expects.
  if (const int caught = tavolin::cli::interruption(); caught != 0)
    tavolin::cli::endBySignal(caught);
  return status;
}
