#include "cli/doctor/check.h"

#include "cli/text.h"

namespace tavolin::cli {

namespace {

// text on one line: each line break, with the blanks that follow it, becomes " | ".
std::string oneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      line += text[i];
      continue;
    }
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n' ||
                                   text[i + 1] == '\r' || text[i + 1] == '\t'))
      ++i;
    line.append(" | ");
  }
  return line;
}

}  // namespace

std::string checkLine(const Check& check) {
  if (check.ok) return oneLine(joinText({"ok       ", check.name, ": ", check.detail}));
  std::string line = joinText({"problem  ", check.name, ": ", check.detail});
  if (!check.mend.empty()) line.append(joinText({"; mend: ", check.mend}));
  return oneLine(line);
}

std::string joinFindings(const std::vector<std::string>& findings) {
  std::string text;
  for (const auto& finding : findings) {
    if (!text.empty()) text.append("; ");
    text.append(finding);
  }
  return text;
}

}  // namespace tavolin::cli
