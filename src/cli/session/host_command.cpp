#include "cli/session/host_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/folders.h"
#include "base/path.h"
#include "cli/text.h"
#include "platform/search_path.h"

namespace tavolin::cli {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool escapableInDoubleQuotes(char c) {
  return c == '"' || c == '\\' || c == '$' || c == '`';
}

// path as one word for splitCommandLine, and that again as one word for a shell: the form to
// give --host on a command line.
std::string quotedTwice(std::string_view path) {
  std::string inner = "'";
  for (char c : path) inner.append(c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1));
  inner += '\'';
  std::string outer = "\"";
  for (char c : inner) {
    if (escapableInDoubleQuotes(c)) outer += '\\';
    outer += c;
  }
  outer += '"';
  return outer;
}

bool isProgramFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Whether nothing at all is at path (as opposed to something that cannot be looked at).
bool missing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// word made absolute against folder, a leading "./" dropped.
std::string absoluteIn(std::string_view word, std::string_view folder) {
  if (word.starts_with('/')) return std::string(word);
  while (word.size() > 2 && word.starts_with("./")) word.remove_prefix(2);
  return joinText({folder, "/", word});
}

}  // namespace

std::string installedHostPath(const std::string& homeFolder) {
  return joinPath({applicationFolderOf(homeFolder), "tavolin-host"});
}

Result<std::vector<std::string>> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const auto close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Error("--host: a single quote is not closed");
      word.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return Error("--host: a double quote is not closed");
        const char d = line[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < line.size() && escapableInDoubleQuotes(line[i + 1])) ++i;
        word += line[i];
        ++i;
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) return Error("--host: the command ends in a backslash");
      word += line[i + 1];
      i += 2;
    } else {
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) return Error("--host: the command is empty");
  return words;
}

Result<std::vector<std::string>> hostCommand(const std::optional<std::string>& given,
                                             const std::string& homeFolder, std::string_view nm) {
  if (!given) {
    if (homeFolder.empty())
      return Error(
          "HOME is not set or not an absolute path, so the installed host cannot be found; name "
          "one with --host");
    std::string installed = installedHostPath(homeFolder);
    if (missing(installed))
      return Error(joinText({"the host is not installed: there is no ", installed,
                             "; run install.command, then ", nm, " doctor"}));
    return std::vector<std::string>{std::move(installed)};
  }
  auto words = splitCommandLine(*given);
  // A path with a space (or a quote) given unquoted: split, its first word names nothing, or it
  // cannot be split at all, while the whole value is a program.
  const auto namesNothing = [](const std::string& word) {
    return word.find('/') == std::string::npos ? !searchPath(word).ok() : missing(word);
  };
  if ((!words.ok() || (words.value().size() > 1 && namesNothing(words.value().front()))) &&
      isProgramFile(*given))
    return Error(
        joinText({"--host: the whole value is a program, but --host splits its value "
                  "into words as a shell does; quote the path inside it, as in --host ",
                  quotedTwice(*given)}));
  if (!words.ok()) return words.error();
  std::string& program = words.value().front();
  if (program.find('/') == std::string::npos) {
    auto found = searchPath(program);
    if (!found.ok())
      return Error(joinText({"--host: ", quoted(program), " is not a program on PATH"}));
    program = found.take();
  }
  return words;
}

HostLaunch hostLaunch(const std::vector<std::string>& command, std::string_view workingFolder) {
  HostLaunch launch;
  launch.command = command;
  if (workingFolder.empty()) return launch;
  std::optional<std::size_t> host;
  for (std::size_t i = 0; i < launch.command.size(); ++i) {
    if (launch.command[i].empty()) continue;
    std::string path = absoluteIn(launch.command[i], workingFolder);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    launch.command[i] = std::move(path);
    if (S_ISREG(status.st_mode)) host = i;
  }
  if (!host) {
    launch.command = command;
    return launch;
  }
  const std::string& path = launch.command[*host];
  const std::size_t slash = path.rfind('/');
  launch.folder = slash == 0 ? "/" : path.substr(0, slash);
  return launch;
}

}  // namespace tavolin::cli
