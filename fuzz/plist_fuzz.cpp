// Property lists: browsers' managed preferences, written by device-management tools and read by
// the doctor from wherever they were left. Besides never crashing: every failure gives a reason;
// an XML document is parsed whole whatever the key, so it fails for one key exactly as for
// another unless the key's own value is no boolean; and a binary one answers true or false only
// when the key's characters are in it, as ASCII or UTF-16.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/doctor/plist_reader.h"

namespace {

using tavolin::cli::PlistBoolean;
using tavolin::cli::readPlistBoolean;

constexpr std::string_view policyKey = "NativeMessagingUserLevelHosts";
constexpr std::string_view shortKey = "A";

std::string utf16(std::string_view ascii) {
  std::string units;
  for (char c : ascii) {
    units += '\0';
    units += c;
  }
  return units;
}

// The reason a reading failed for a reason of the document's own; "" otherwise.
std::string documentFault(std::string_view bytes, std::string_view key) {
  auto read = readPlistBoolean(bytes, key);
  if (read.ok()) return "";
  const std::string& reason = read.error().message();
  if (reason.empty()) std::abort();
  return reason.ends_with(", not a boolean") ? "" : reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool binary = bytes.starts_with("bplist");
  const std::string policyFault = documentFault(bytes, policyKey);
  const std::string shortFault = documentFault(bytes, shortKey);
  if (!binary && policyFault != shortFault) std::abort();

  if (binary) {
    auto read = readPlistBoolean(bytes, policyKey);
    if (read.ok() && read.value() != PlistBoolean::absent &&
        bytes.find(policyKey) == std::string_view::npos &&
        bytes.find(utf16(policyKey)) == std::string_view::npos)
      std::abort();
  }
  return 0;
}
