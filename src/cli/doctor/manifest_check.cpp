#include "cli/doctor/manifest_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "allowed_origins.h"
#include "base/json.h"
#include "base/path.h"
#include "cli/doctor/file_checks.h"
#include "cli/text.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

// No manifest the installer writes comes near this.
constexpr std::size_t maxManifestSize = 65536;

struct ManifestMembers {
  std::optional<std::string> name, path, type;
  std::optional<std::vector<std::string>> origins;
};

// The members the browser reads, by their exact names; the last of a duplicate wins. Fails when
// one of them holds a value of another kind.
Result<ManifestMembers> readMembers(std::string_view text) {
  if (Error e = validateJson(text))
    return Error(joinText({"not well-formed JSON (", e.message(), ")"}));
  JsonCursor in(text);
  if (in.peekKind() != JsonCursor::Kind::object) return Error("not a JSON object");
  ManifestMembers members;
  in.beginObject();
  std::string member;
  while (in.nextMember(member)) {
    std::optional<std::string>* textMember = member == "name"   ? &members.name
                                             : member == "path" ? &members.path
                                             : member == "type" ? &members.type
                                                                : nullptr;
    if (textMember != nullptr) {
      if (in.peekKind() != JsonCursor::Kind::string)
        return Error(joinText({quoted(member), " is not a text"}));
      *textMember = in.readString();
    } else if (member == "allowed_origins") {
      if (in.peekKind() != JsonCursor::Kind::array)
        return Error("\"allowed_origins\" is not a list");
      members.origins.emplace();
      in.beginArray();
      while (in.nextElement()) {
        if (in.peekKind() != JsonCursor::Kind::string)
          return Error("\"allowed_origins\" holds something other than texts");
        members.origins->push_back(in.readString());
      }
    } else {
      in.skipValue();
    }
  }
  return members;
}

bool builtIn(std::string_view origin) {
  return std::find(allowedOrigins.begin(), allowedOrigins.end(), origin) != allowedOrigins.end();
}

struct Findings {
  std::vector<std::string> notFound, exited, forbidden, other;
};

void checkHostPath(const std::optional<std::string>& path, const std::string& installedHost,
                   Findings& f) {
  if (!path || path->empty()) {
    f.notFound.push_back("it has no \"path\"");
    return;
  }
  if (path->front() != '/') {
    f.notFound.push_back(joinText({"\"path\" ", quoted(*path), " is not absolute"}));
    return;
  }
  auto status = fileStatusIfAny(*path);
  if (!status) {
    f.notFound.push_back(joinText({"\"path\" ", quoted(*path), " does not exist"}));
    return;
  }
  if (!S_ISREG(status->st_mode)) {
    f.notFound.push_back(joinText({"\"path\" ", quoted(*path), " is not a regular file"}));
    return;
  }
  if (!executableByUs(*status)) {
    f.notFound.push_back(joinText(
        {"\"path\" ", quoted(*path), " is not executable (mode ", modeText(status->st_mode), ")"}));
    return;
  }
  if (cleanPath(*path) != cleanPath(installedHost))
    f.other.push_back(joinText({"\"path\" ", quoted(*path), " is not the installed host ",
                                quoted(installedHost), ": the browser starts another program"}));
}

void checkOrigins(const std::optional<std::vector<std::string>>& origins, Findings& f) {
  if (!origins) {
    f.forbidden.push_back("it has no \"allowed_origins\"");
    return;
  }
  for (auto expected : allowedOrigins) {
    if (std::find(origins->begin(), origins->end(), expected) == origins->end())
      f.forbidden.push_back(joinText({"it does not allow the extension ", quoted(expected)}));
  }
  for (const auto& listed : *origins) {
    if (!builtIn(listed))
      f.exited.push_back(
          joinText({"it allows ", quoted(listed), ", which this host refuses (it exits at once)"}));
  }
}

// The findings, a line each, each group followed by what the browser then shows.
std::vector<std::string> describe(const Findings& f) {
  std::vector<std::string> lines;
  const auto add = [&](const std::vector<std::string>& group, std::string_view symptom) {
    if (group.empty()) return;
    lines.insert(lines.end(), group.begin(), group.end());
    if (!symptom.empty()) lines.push_back(std::string(symptom));
  };
  add(f.notFound, notFoundSymptom);
  add(f.exited, exitedSymptom);
  add(f.forbidden, forbiddenSymptom);
  add(f.other, {});
  return lines;
}

// A few words for what the browser makes of the manifest.
std::string summarize(const Findings& f, bool missing) {
  if (missing) return "missing";
  if (!f.notFound.empty()) return "the browser cannot find the host through it";
  if (!f.exited.empty()) return "the browser starts a host that exits at once";
  if (!f.forbidden.empty()) return "the extension is not allowed to use the host";
  return "names another program";
}

}  // namespace

std::string manifestPath(const std::string& homeFolder, const BrowserHostFolder& place) {
  return joinPath({homeFolder, place.folder, joinText({hostManifestName, ".json"})});
}

ManifestFindings checkManifest(const std::string& homeFolder, const BrowserHostFolder& place,
                               const std::string& installedHost) {
  ManifestFindings result;
  Check& check = result.check;
  check.name = joinText({place.browser, " manifest"});
  const std::string path = manifestPath(homeFolder, place);
  Findings f;
  bool missing = false;

  auto text = readSmallFile(path, maxManifestSize);
  if (!text.ok()) {
    missing = !fileStatusIfAny(path).has_value();
    f.notFound.push_back(missing ? std::string("there is no such file") : text.error().message());
  } else {
    auto members = readMembers(text.value());
    if (!members.ok()) {
      f.notFound.push_back(members.error().message());
    } else {
      const ManifestMembers& m = members.value();
      if (!m.name)
        f.notFound.push_back("it has no \"name\"");
      else if (*m.name != hostManifestName)
        f.notFound.push_back(joinText(
            {"\"name\" is ", quoted(*m.name), ", not the file's name ", quoted(hostManifestName)}));
      checkHostPath(m.path, installedHost, f);
      if (m.type != std::optional<std::string>("stdio"))
        f.notFound.push_back(
            joinText({"\"type\" is ", m.type ? quoted(*m.type) : "missing", ", not \"stdio\""}));
      checkOrigins(m.origins, f);
      if (m.origins) result.origins = *m.origins;
    }
  }

  check.ok = f.notFound.empty() && f.exited.empty() && f.forbidden.empty() && f.other.empty();
  check.details = {path};
  if (check.ok) {
    check.summary = joinText({"names the installed host for the ",
                              std::to_string(allowedOrigins.size()), " extension origins"});
  } else {
    check.summary = summarize(f, missing);
    const auto lines = describe(f);
    check.details.insert(check.details.end(), lines.begin(), lines.end());
    check.mend = std::string(reinstallMend);
  }
  return result;
}

}  // namespace tavolin::cli
