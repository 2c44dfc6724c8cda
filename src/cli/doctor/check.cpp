#include "cli/doctor/check.h"

#include "cli/display/wrap_text.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

constexpr std::string_view indent = "         ";
constexpr std::string_view commandIndent = "           ";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

void addAll(std::vector<std::string> more, std::vector<std::string>& lines) {
  for (auto& line : more) lines.push_back(std::move(line));
}

// Each line of text, indented and wrapped, without blanks at either end; blank lines are left out.
// A line that begins with a tab is a command, printed whole.
void addIndented(std::string_view text, std::size_t width, std::vector<std::string>& lines) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const bool command = line.starts_with('\t');
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    if (command)
      lines.push_back(joinText({commandIndent, line}));
    else
      addAll(wrapText(line, width, indent, indent), lines);
  }
}

std::string_view statusWord(const Check& check) {
  return check.ok ? "ok       " : "problem  ";
}

// "<name>: <summary>", the status line after its status word.
std::string statusText(const Check& check) {
  std::string line = check.name;
  if (!check.summary.empty()) line.append(joinText({": ", check.summary}));
  // The summary is a few words: a line break in it would break the report's shape.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

// The mend, and where it sends the user to install.command and that would put an older yt-dlp
// back, the step that updates it again right after that; what followed the reinstall goes on
// below the command.
std::string mendText(const Check& check, const ReportLayout& layout) {
  const std::size_t at = check.mend.find(reinstallMend);
  if (layout.updateAgain.empty() || at == std::string::npos) return check.mend;
  std::string_view rest = std::string_view(check.mend).substr(at + reinstallMend.size());
  if (rest.starts_with("; ") || rest.starts_with(", ")) rest.remove_prefix(2);
  return joinText({std::string_view(check.mend).substr(0, at), reinstallMend,
                   "; that puts back the package's older yt-dlp, so then run this in Terminal:",
                   commandLine(layout.updateAgain), rest});
}

}  // namespace

std::vector<std::string> checkLines(const Check& check, const std::vector<Check>& folded,
                                    const ReportLayout& layout) {
  std::vector<std::string> lines =
      wrapText(statusText(check), layout.width, statusWord(check), indent);
  for (const auto& detail : check.details) addIndented(detail, layout.width, lines);
  for (const auto& follower : folded)
    addAll(wrapText(joinText({"also ", statusText(follower)}), layout.width, indent, indent),
           lines);
  if (!check.ok && !check.mend.empty())
    addIndented(joinText({"mend: ", mendText(check, layout)}), layout.width, lines);
  return lines;
}

std::vector<std::string> reportLines(std::string_view text, const ReportLayout& layout) {
  return wrapText(text, layout.width, "", indent);
}

std::string commandLine(std::string_view command) {
  return joinText({"\n\t", command, "\n"});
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
