#include "cli/doctor/check.h"

#include "cli/text.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view indent = "         ";

// Each line of text, indented, without blanks at either end; blank lines are left out.
void addIndented(std::string_view text, std::vector<std::string>& lines) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(joinText({indent, line}));
  }
}

std::string statusLine(const Check& check) {
  std::string line = joinText({check.ok ? "ok       " : "problem  ", check.name});
  if (!check.summary.empty()) line.append(joinText({": ", check.summary}));
  // The summary is a few words: a line break in it would break the report's shape.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

}  // namespace

std::vector<std::string> checkLines(const Check& check, const std::vector<Check>& folded) {
  std::vector<std::string> lines{statusLine(check)};
  for (const auto& detail : check.details) addIndented(detail, lines);
  for (const auto& follower : folded)
    lines.push_back(joinText({indent, "also ", std::string_view(statusLine(follower)).substr(9)}));
  if (!check.ok && !check.mend.empty()) addIndented(joinText({"mend: ", check.mend}), lines);
  return lines;
}

std::string findingsText(const Check& check) {
  std::string text = check.summary;
  for (const auto& detail : check.details) text.append(joinText({"\n", detail}));
  return text;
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
