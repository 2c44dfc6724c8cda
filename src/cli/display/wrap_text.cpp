#include "cli/display/wrap_text.h"

#include "cli/display/display_width.h"
#include "cli/text.h"

namespace tavolin::cli {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool startsPath(std::string_view word) {
  return word.starts_with('/') || word.starts_with("~/");
}

// A path quoted for a shell (or quoted in a message): '/...', "/...", '~/...' or "~/...".
bool opensQuote(std::string_view word) {
  return word.size() > 1 && (word.front() == '\'' || word.front() == '"') &&
         startsPath(word.substr(1));
}

bool holdsSlash(std::string_view word) {
  return word.find('/') != std::string_view::npos;
}

bool startsUpper(std::string_view word) {
  return !word.empty() && word.front() >= 'A' && word.front() <= 'Z';
}

bool endsClause(std::string_view word) {
  return word.ends_with(':') || word.ends_with(',') || word.ends_with(';');
}

// "KiB" after "1.5": a size's unit, which stays on the line of its number (cli/display/units.h).
bool unitOfNumber(std::string_view number, std::string_view unit) {
  if (number.empty() || number.back() < '0' || number.back() > '9') return false;
  while (!unit.empty() && (unit.back() == ')' || unit.back() == ',' || unit.back() == ';' ||
                           unit.back() == ':' || unit.back() == '.'))
    unit.remove_suffix(1);
  return unit == "B" || unit == "KiB" || unit == "MiB" || unit == "GiB" || unit == "TiB";
}

struct Word {
  std::size_t begin;
  std::size_t end;
};

// For each word, the first word from it on that holds the quote character (where a quote opened
// before it closes), or words.size().
std::vector<std::size_t> nextHolding(std::string_view text, const std::vector<Word>& words,
                                     char quote) {
  std::vector<std::size_t> next(words.size() + 1, words.size());
  for (std::size_t i = words.size(); i-- > 0;) {
    const std::string_view word = text.substr(words[i].begin, words[i].end - words[i].begin);
    next[i] = word.find(quote) != std::string_view::npos ? i : next[i + 1];
  }
  return next;
}

}  // namespace

std::vector<std::string> wrapText(std::string_view text, std::size_t width,
                                  std::string_view firstIndent, std::string_view indent) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return {};
  const auto roomAfter = [width](std::string_view prefix) {
    const std::size_t used = displayWidth(prefix);
    return width > used ? width - used : 1;
  };
  const std::size_t firstRoom = roomAfter(firstIndent), room = roomAfter(indent);
  if (displayWidth(text) <= firstRoom) return {joinText({firstIndent, text})};

  std::vector<Word> words;
  for (std::size_t i = 0; i < text.size();) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    words.push_back({begin, i});
  }
  const auto wordAt = [&](std::size_t i) {
    return text.substr(words[i].begin, words[i].end - words[i].begin);
  };
  const std::vector<std::size_t> nextSingle = nextHolding(text, words, '\'');
  const std::vector<std::size_t> nextDouble = nextHolding(text, words, '"');

  std::vector<std::string> lines;
  std::string line;  // the line being filled, without its indent
  std::size_t lineWidth = 0;
  const auto finishLine = [&] {
    if (line.empty()) return;
    lines.push_back(joinText({lines.empty() ? firstIndent : indent, line}));
    line.clear();
    lineWidth = 0;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = wordAt(i);
    std::size_t last = i;  // the last word of the piece that starts at word i
    bool path = true;
    if (opensQuote(word)) {
      const char quote = word.front();
      if (word.find(quote, 1) == std::string_view::npos) {
        const std::size_t close = (quote == '\'' ? nextSingle : nextDouble)[i + 1];
        if (close < words.size()) last = close;
      }
    } else if (startsPath(word)) {
      // The words after a blank inside the path: "Support/Google/Chrome" after
      // ".../Application", "Edge" before "Beta/NativeMessagingHosts", "Support" at its end.
      const auto carries = [&](std::size_t at) {
        return at < words.size() && !startsPath(wordAt(at)) && !opensQuote(wordAt(at));
      };
      while (!endsClause(wordAt(last)) && carries(last + 1)) {
        const std::string_view next = wordAt(last + 1);
        if (holdsSlash(next) || startsUpper(next)) {
          last += 1;
        } else if (!endsClause(next) && carries(last + 2) && holdsSlash(wordAt(last + 2))) {
          last += 2;
        } else {
          break;
        }
      }
    } else {
      path = false;
      if (i + 1 < words.size() && unitOfNumber(word, wordAt(i + 1))) last = i + 1;
    }
    // A path keeps the blanks inside it as they are.
    const std::string_view piece = text.substr(words[i].begin, words[last].end - words[i].begin);
    const std::size_t pieceWidth = displayWidth(piece);
    if (path) {
      finishLine();
      line = std::string(piece);
      finishLine();
    } else if (line.empty()) {
      line = std::string(piece);
      lineWidth = pieceWidth;
    } else if (lineWidth + 1 + pieceWidth <= (lines.empty() ? firstRoom : room)) {
      line.append(joinText({" ", piece}));
      lineWidth += 1 + pieceWidth;
    } else {
      finishLine();
      line = std::string(piece);
      lineWidth = pieceWidth;
    }
    i = last;
  }
  finishLine();
  return lines;
}

}  // namespace tavolin::cli
