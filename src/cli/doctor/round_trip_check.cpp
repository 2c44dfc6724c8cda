#include "cli/doctor/round_trip_check.h"

#include <sys/stat.h>

#include <algorithm>

#include "allowed_origins.h"
#include "cli/doctor/file_checks.h"
#include "cli/session/host_session.h"
#include "cli/session/replies.h"
#include "cli/session/requests.h"
#include "cli/text.h"
#include "platform/file.h"

namespace tavolin::cli {

namespace {

// At most this many origins are tried; a manifest lists three.
constexpr std::size_t maxOrigins = 8;

struct Outcome {
  bool ok = false;
  std::string version;
  std::string finding;      // for a failure: what happened
  bool exited = false;      // the host started and ended without a reply
  bool notStarted = false;  // the host could not be started at all
};

Outcome tryOrigin(const std::string& installedHost, const std::string& origin) {
  Outcome outcome;
  auto exchange = askHost({installedHost}, origin, statusBatchRequest({}), roundTripLimit);
  if (!exchange.ok()) {
    outcome.finding = exchange.error().message();
    if (hostStarted(exchange.error()))
      outcome.exited = true;
    else
      outcome.notStarted = true;
    const bool refused =
        std::find(allowedOrigins.begin(), allowedOrigins.end(), origin) == allowedOrigins.end();
    if (refused) outcome.finding.append(" (this host was not built for that extension)");
    return outcome;
  }
  auto reply = decodeReply(exchange.value().reply);
  if (!reply.ok()) {
    outcome.finding = reply.error().message();
  } else if (!reply.value().error.empty()) {
    outcome.finding = joinText({"it answered the error ", quoted(reply.value().error)});
  } else if (reply.value().version.empty()) {
    outcome.finding = "its reply has no \"version\"";
  } else {
    outcome.ok = true;
    outcome.version = reply.value().version;
  }
  return outcome;
}

// Failures alike for several origins are told once, with all of them.
struct Failure {
  std::string finding;
  std::vector<std::string> origins;
};

std::vector<std::string> describe(const std::vector<Failure>& failures) {
  std::vector<std::string> parts;
  for (const auto& failure : failures) {
    std::string origins;
    for (const auto& origin : failure.origins)
      origins.append(joinText({origins.empty() ? "" : ", ", quoted(origin)}));
    parts.push_back(joinText({"with ", origins, ": ", failure.finding}));
  }
  return parts;
}

}  // namespace

RoundTripFindings checkRoundTrip(const std::string& installedHost,
                                 std::vector<std::string> origins) {
  RoundTripFindings result;
  Check& check = result.check;
  check.name = std::string("round trip");
  // The browser finds no host that does not exist, and fails to start one it cannot execute.
  auto status = fileStatusIfAny(installedHost);
  if (!status || !S_ISREG(status->st_mode) || !executableByUs(*status)) {
    check.ok = false;
    check.summary = status ? "the host is not an executable file" : "the host is missing";
    check.details = {
        joinText({installedHost, status ? " is not an executable file" : " is missing"}),
        std::string(status ? notStartedSymptom : notFoundSymptom)};
    check.mend = std::string(reinstallMend);
    result.failedOrigins = origins;
    return result;
  }
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  if (origins.size() > maxOrigins) origins.resize(maxOrigins);
  if (origins.empty()) origins.emplace_back(allowedOrigins.front());

  std::vector<Failure> failures;
  std::string version;
  bool exited = false, notStarted = false;
  for (const auto& origin : origins) {
    Outcome outcome = tryOrigin(installedHost, origin);
    if (outcome.ok) {
      version = outcome.version;
      continue;
    }
    result.failedOrigins.push_back(origin);
    exited = exited || outcome.exited;
    notStarted = notStarted || outcome.notStarted;
    auto same = std::find_if(failures.begin(), failures.end(),
                             [&](const Failure& f) { return f.finding == outcome.finding; });
    if (same == failures.end())
      failures.push_back({outcome.finding, {origin}});
    else
      same->origins.push_back(origin);
  }
  check.ok = failures.empty();
  if (check.ok) {
    check.summary = joinText({"version ", version, ", ", std::to_string(origins.size()),
                              origins.size() == 1 ? " origin" : " origins"});
    check.details = {
        joinText({installedHost, " answered \"statusBatch\" with version ", version, " for ",
                  std::to_string(origins.size()), origins.size() == 1 ? " origin" : " origins"})};
    return result;
  }
  check.summary = exited || notStarted ? "the host does not answer" : "the host answers wrongly";
  check.details = {installedHost};
  const auto lines = describe(failures);
  check.details.insert(check.details.end(), lines.begin(), lines.end());
  if (notStarted) check.details.emplace_back(notStartedSymptom);
  if (exited) check.details.emplace_back(exitedSymptom);
  check.mend = joinText({reinstallMend, "; if it persists, send this report to support"});
  return result;
}

}  // namespace tavolin::cli
