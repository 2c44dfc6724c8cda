#include "jobs/failure_log.h"

#include <deque>

#include "jobs/job_files.h"
#include "jobs/write_file.h"

namespace tavolin {

namespace {

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A line as a terminal would leave it readable: a carriage return inside it (yt-dlp writes
// "ERROR: \r[download] Got error: ..." to clear its progress line first) joins the pieces with one
// blank, and blank pieces go, as do blanks at the line's end.
std::string joinedPieces(std::string_view line) {
  std::string joined;
  while (true) {
    const std::size_t end = line.find('\r');
    std::string_view piece = line.substr(0, end);
    const std::size_t first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      piece.remove_prefix(joined.empty() ? 0 : first);
      while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\t')) joined.pop_back();
      if (!joined.empty()) joined += ' ';
      joined += piece;
    }
    if (end == std::string_view::npos) {
      while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\t')) joined.pop_back();
      return joined;
    }
    line.remove_prefix(end + 1);
  }
}

// Calls take(line) for each line of text, without its end.
template <class Take>
void forEachLine(std::string_view text, Take take) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    take(joinedPieces(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string withoutSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  // Where the occurrences start and end, then each run they cover replaced once: the result does
  // not depend on the order of the secrets, and no replacement can make a new occurrence. One
  // pass over text for each secret, whatever the overlaps.
  std::vector<int> starts(text.size() + 1, 0);
  bool any = false;
  for (const auto& secret : secrets) {
    if (secret.empty() || secret.size() > text.size()) continue;
    for (std::size_t at = text.find(secret); at != std::string_view::npos;
         at = text.find(secret, at + 1)) {
      ++starts[at];
      --starts[at + secret.size()];
      any = true;
    }
  }
  if (!any) return std::string(text);
  std::string out;
  out.reserve(text.size());
  long depth = 0;
  bool hiding = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    depth += starts[i];
    if (depth == 0) {
      out += text[i];
    } else if (!hiding) {
      out += hiddenSecret;
    }
    hiding = depth != 0;
  }
  return out;
}

std::vector<std::string> failureLogLines(std::string_view output, bool cut, std::string_view reason,
                                         const std::vector<std::string>& secrets) {
  if (cut) {
    const std::size_t end = output.find('\n');
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  // Hidden before the pieces of a line are joined and again after: a secret holds no line end
  // (the cookie file refuses one), but joining may trim one's blank or bring its parts together.
  std::string joined;
  const auto join = [&](std::string_view text) {
    forEachLine(withoutSecrets(text, secrets), [&](std::string_view line) {
      joined += line;
      joined += '\n';
    });
  };
  join(output);
  join(reason);
  const std::string shown = withoutSecrets(joined, secrets);
  std::deque<std::string> lines;
  std::size_t bytes = 0;
  const auto keep = [&](std::string_view line) {
    if (isBlank(line)) return;
    if (line.size() + 1 > maxFailureLogBytes)
      line = line.substr(line.size() + 1 - maxFailureLogBytes);
    lines.emplace_back(line);
    bytes += line.size() + 1;
    while (bytes > maxFailureLogBytes) {
      bytes -= lines.front().size() + 1;
      lines.pop_front();
    }
  };
  forEachLine(shown, keep);
  return {lines.begin(), lines.end()};
}

Error writeFailureLog(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return writeFile(path, text, 0600);
}

Result<std::vector<std::string>> readFailureLog(const std::string& path) {
  auto text = readJobFile(path);
  if (!text.ok()) return text.error();
  std::vector<std::string> lines;
  forEachLine(text.value(), [&](std::string_view line) {
    if (!isBlank(line)) lines.emplace_back(line);
  });
  return lines;
}

std::string failureReason(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (line.starts_with("ERROR:")) return line;
  return lines.empty() ? std::string() : lines.back();
}

}  // namespace tavolin
