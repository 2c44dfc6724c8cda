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

// What the manifest's faults make the browser do, each a group of findings.
struct Findings {
  std::vector<std::string> notFound, notStarted, exited, forbidden, other;
  // The finding about "path" is that the installed host, which it names, cannot be run.
  bool installedHostOnly = false;
};

// An origin the browser reads as an extension's: "chrome-extension://", a host of its own (no
// wildcard, no port) and a path. The browser refuses a manifest that lists any other text.
bool extensionOrigin(std::string_view origin) {
  constexpr std::string_view scheme = "chrome-extension://";
  if (!origin.starts_with(scheme)) return false;
  origin.remove_prefix(scheme.size());
  const std::size_t slash = origin.find('/');
  if (slash == 0 || slash == std::string_view::npos) return false;
  return origin.substr(0, slash).find_first_of("*:") == std::string_view::npos;
}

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
  const bool installed = cleanPath(*path) == cleanPath(installedHost);
  auto status = fileStatusIfAny(*path);
  if (!status) {
    f.notFound.push_back(joinText({"\"path\" ", quoted(*path), " does not exist"}));
    f.installedHostOnly = installed;
    return;
  }
  // The browser only asks whether the file exists: one it cannot run it still tries to start.
  if (!S_ISREG(status->st_mode)) {
    f.notStarted.push_back(joinText({"\"path\" ", quoted(*path), " is not a regular file"}));
    f.installedHostOnly = installed;
    return;
  }
  if (!executableByUs(*status)) {
    f.notStarted.push_back(joinText(
        {"\"path\" ", quoted(*path), " is not executable (mode ", modeText(status->st_mode), ")"}));
    f.installedHostOnly = installed;
    return;
  }
  if (!installed)
    f.other.push_back(joinText({"\"path\" ", quoted(*path), " is not the installed host ",
                                quoted(installedHost), ": the browser starts another program"}));
}

// Fills refused with the listed origins this host refuses.
void checkOrigins(const std::optional<std::vector<std::string>>& origins, Findings& f,
                  std::vector<std::string>& refused) {
  if (!origins) {
    f.notFound.push_back("it has no \"allowed_origins\"");
    return;
  }
  for (auto expected : allowedOrigins) {
    if (std::find(origins->begin(), origins->end(), expected) == origins->end())
      f.forbidden.push_back(joinText({"it does not allow the extension ", quoted(expected)}));
  }
  for (const auto& listed : *origins) {
    if (builtIn(listed)) continue;
    refused.push_back(listed);
    if (!extensionOrigin(listed))
      f.notFound.push_back(joinText(
          {"\"allowed_origins\" holds ", quoted(listed), ", which is not an extension's origin"}));
    else
      f.exited.push_back(
          joinText({"it allows ", quoted(listed), ", which this host refuses (it exits at once)"}));
  }
}

// The findings, a line each, each group followed by what the browser then shows: what keeps the
// extensions this host was built for from it first, then what another extension would see.
std::vector<std::string> describe(const Findings& f) {
  std::vector<std::string> lines;
  const auto add = [&](const std::vector<std::string>& group, std::string_view symptom) {
    if (group.empty()) return;
    lines.insert(lines.end(), group.begin(), group.end());
    if (!symptom.empty()) lines.push_back(std::string(symptom));
  };
  add(f.notFound, notFoundSymptom);
  add(f.notStarted, notStartedSymptom);
  add(f.forbidden, forbiddenSymptom);
  add(f.exited, exitedSymptom);
  add(f.other, {});
  return lines;
}

// A few words for what the browser makes of the manifest, for the extensions first.
std::string summarize(const Findings& f, bool missing) {
  if (missing) return "missing";
  if (!f.notFound.empty()) return "the browser cannot find the host through it";
  if (!f.notStarted.empty()) return "the browser cannot start the host it names";
  if (!f.forbidden.empty()) return "the extension is not allowed to use the host";
  if (!f.exited.empty()) return "the browser starts a host that exits at once";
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
      checkOrigins(m.origins, f, result.refusedOrigins);
      if (m.origins) result.origins = *m.origins;
    }
  }

  const std::size_t faults = f.notFound.size() + f.notStarted.size() + f.exited.size() +
                             f.forbidden.size() + f.other.size();
  check.ok = faults == 0;
  result.installedHostOnly = faults == 1 && f.installedHostOnly;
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
