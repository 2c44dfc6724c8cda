#include "cli/session/host_command.h"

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
                                             const std::string& homeFolder) {
  if (!given) {
    if (homeFolder.empty())
      return Error("HOME is not set, so the installed host cannot be found; name one with --host");
    return std::vector<std::string>{installedHostPath(homeFolder)};
  }
  auto words = splitCommandLine(*given);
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

}  // namespace tavolin::cli
