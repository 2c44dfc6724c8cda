#include "cli/job_ids.h"

#include <algorithm>
#include <string_view>

#include "cli/doctor/folder_entries.h"
#include "cli/text.h"
#include "jobs/job_files.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t jobIDLength = 32;
constexpr std::string_view statusSuffix = ".status";
// How many of the IDs an ambiguous start matches are named.
constexpr std::size_t namedCandidates = 4;

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The jobs whose ID begins with one start: how many, and the first few in order.
struct Matches {
  std::size_t count = 0;
  std::vector<std::string> first;  // the smallest IDs, at most namedCandidates
};

void addMatch(Matches& matches, std::string_view id) {
  ++matches.count;
  auto& first = matches.first;
  const auto at = std::lower_bound(first.begin(), first.end(), id);
  if (first.size() < namedCandidates) {
    first.emplace(at, id);
  } else if (at != first.end()) {
    first.emplace(at, id);
    first.pop_back();
  }
}

std::string ambiguity(const std::string& word, const Matches& matches) {
  std::string names;
  for (const auto& id : matches.first) names.append(names.empty() ? "" : ", ").append(id);
  if (matches.count > matches.first.size())
    names.append(
        joinText({" and ", std::to_string(matches.count - matches.first.size()), " more"}));
  return joinText({quoted(word), " is the start of ", std::to_string(matches.count), " job IDs (",
                   names, "): give more of it"});
}

}  // namespace

Result<std::vector<std::string>> resolveJobIDs(std::span<const std::string> words,
                                               const std::string& applicationFolder) {
  std::vector<std::size_t> starts;  // the positions of the words that are starts of IDs
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty() || word.size() > jobIDLength || !isLowerHex(word))
      return Error(joinText({quoted(word),
                             " is not a job ID (32 lower-case hexadecimal digits, or the start "
                             "of one)"}));
    if (word.size() < jobIDLength) starts.push_back(i);
  }

  // One look at the folder for all the starts; a folder that cannot be read holds no jobs.
  std::vector<Matches> matches(starts.size());
  if (!starts.empty()) {
    (void)forEachEntry(applicationFolder, [&](std::string_view name) {
      const auto id = jobIDOfFileName(name, statusSuffix);
      if (!id) return true;
      for (std::size_t k = 0; k < starts.size(); ++k) {
        if (id->starts_with(words[starts[k]])) addMatch(matches[k], *id);
      }
      return true;
    });
  }

  std::vector<std::string> ids;
  for (std::size_t i = 0, k = 0; i < words.size(); ++i) {
    std::string id = words[i];
    if (k < starts.size() && starts[k] == i) {
      const Matches& found = matches[k++];
      if (found.count == 0) return Error(joinText({"no job ID begins with ", quoted(words[i])}));
      if (found.count > 1) return Error(ambiguity(words[i], found));
      id = found.first.front();
    }
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace tavolin::cli
