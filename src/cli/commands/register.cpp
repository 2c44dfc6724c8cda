// tavolin-nm register: registers the installed host with the other Chromium browsers on this
// computer, by writing into each one's folder of hosts the manifest that install.command writes
// for Google Chrome and Microsoft Edge.

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "cli/browsers.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/exit_status.h"
#include "cli/session/host_command.h"
#include "cli/text.h"
#include "install/host_manifest.h"
#include "install/manifest_places.h"
#include "jobs/write_file.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

// The browsers the words name, each once, in the order first named; fails on words that name
// none, listing them all.
Result<std::vector<OtherBrowser>> browsersNamed(const std::vector<std::string>& words) {
  std::vector<OtherBrowser> browsers;
  std::string unknown;  // quoted, separated by ", "
  std::size_t unknownCount = 0;
  for (const auto& word : words) {
    auto browser = browserNamed(word);
    if (!browser) {
      unknown.append(joinText({unknownCount++ == 0 ? "" : ", ", quoted(word)}));
    } else if (std::none_of(browsers.begin(), browsers.end(),
                            [&](const OtherBrowser& b) { return b.word == word; })) {
      browsers.push_back(*browser);
    }
  }
  if (!unknown.empty())
    return Error(joinText({unknownCount == 1 ? "unknown browser " : "unknown browsers ", unknown,
                           "; the browsers are ", browserWords()}));
  return browsers;
}

// Why the installed host cannot be registered, if it cannot.
std::optional<std::string> hostNotInstalled(const std::string& installedHost) {
  const auto status = fileStatusIfAny(installedHost);
  if (status && S_ISREG(status->st_mode)) return std::nullopt;
  return joinText({"the host is not installed: ",
                   status ? joinText({installedHost, " is not a regular file"})
                          : joinText({"there is no ", installedHost}),
                   "; run install.command first"});
}

// Writes the manifest into browser's folder of hosts, creating it as the installer does.
Result<std::string> registerWith(const std::string& homeFolder, const OtherBrowser& browser,
                                 const Json& manifest) {
  const std::string folder = joinPath({homeFolder, browser.place.folder});
  if (Error e = makeDirectories(folder, 0755)) return e;
  const std::string path = joinPath({folder, joinText({hostManifestName, ".json"})});
  if (Error e = writeJSON(path, manifest)) return e;
  return path;
}

}  // namespace

int runRegister(Context& context, const Arguments& arguments) {
  if (context.home.empty())
    return usageError(
        context, "HOME is not set or not an absolute path: there is no browser to register with");
  // Every word is checked before anything is written: a mistyped word changes nothing.
  auto named = browsersNamed(arguments.positionals);
  if (!named.ok()) return usageError(context, named.error().message());
  const std::string installedHost = installedHostPath(context.home);
  if (auto why = hostNotInstalled(installedHost)) return failure(context, *why, exitErrorReply);

  std::vector<OtherBrowser> browsers;
  if (arguments.positionals.empty()) {
    for (const auto& browser : otherBrowsers)
      if (browserPresent(context.home, browser)) browsers.push_back(browser);
    if (browsers.empty()) {
      (void)context.out.line(
          "no other Chromium browser is present (install.command registers the host with Google "
          "Chrome and Microsoft Edge)");
      return exitSuccess;
    }
  } else {
    browsers = named.take();
  }

  // A browser named but not present, or one that cannot be written to, leaves the others
  // registered: each manifest stands alone, and running this again rewrites the same bytes.
  int status = exitSuccess;
  const Json manifest = hostManifest(installedHost);
  for (const auto& browser : browsers) {
    if (!browserPresent(context.home, browser)) {
      status =
          failure(context,
                  joinText({browser.place.browser,
                            " is not present: ", joinPath({context.home, browser.supportFolder}),
                            " does not exist; nothing was written for it"}),
                  exitErrorReply);
      continue;
    }
    auto written = registerWith(context.home, browser, manifest);
    if (!written.ok()) {
      status = failure(context, joinText({browser.place.browser, ": ", written.error().message()}),
                       exitErrorReply);
      continue;
    }
    (void)context.out.line(
        joinText({"registered with ", browser.place.browser, ": ", written.value()}));
  }
  return status;
}

}  // namespace tavolin::cli
