// Property lists: browsers' managed preferences, written by device-management tools and read by
// the doctor from wherever they were left. Besides never crashing: every failure gives a reason;
// an XML document is parsed whole whatever the key, so it fails for one key exactly as for another
// unless the key's own value is no boolean; the boolean and the array readers parse a document
// alike, so they agree on what a key holds, and the array reader fails wherever the other fails
// for the document and, but for the key's arrays, nowhere else; an array is read within its
// bounds; and a binary document holds a key only when the key's characters are in it, as ASCII or
// UTF-16.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/doctor/plist_reader.h"

namespace {

using tavolin::cli::maxPlistArrayItems;
using tavolin::cli::maxPlistStringSize;
using tavolin::cli::PlistBoolean;
using tavolin::cli::PlistStrings;
using tavolin::cli::readPlistBoolean;
using tavolin::cli::readPlistStrings;

constexpr std::string_view policyKey = "NativeMessagingUserLevelHosts";
constexpr std::string_view listKey = "NativeMessagingBlocklist";
constexpr std::string_view shortKey = "A";

std::string utf16(std::string_view ascii) {
  std::string units;
  for (char c : ascii) {
    units += '\0';
    units += c;
  }
  return units;
}

std::string quoted(std::string_view key) {
  return "\"" + std::string(key) + "\"";
}

// The reason a reading failed for a reason of the document's own; "" otherwise.
std::string documentFault(std::string_view bytes, std::string_view key) {
  auto read = readPlistBoolean(bytes, key);
  if (read.ok()) return "";
  const std::string& reason = read.error().message();
  if (reason.empty()) std::abort();
  return reason.ends_with(", not a boolean") ? "" : reason;
}

// The array reader against the boolean reader, for one key.
void compareReaders(std::string_view bytes, std::string_view key, bool binary) {
  const auto boolean = readPlistBoolean(bytes, key);
  const auto strings = readPlistStrings(bytes, key);
  if (!strings.ok() && strings.error().message().empty()) std::abort();
  const std::string valueFault = quoted(key) + " is ";
  const bool valueError = !boolean.ok() && boolean.error().message().starts_with(valueFault) &&
                          boolean.error().message().ends_with(", not a boolean");
  if (!boolean.ok() && !valueError) {
    if (strings.ok()) std::abort();  // the document's fault is the array reader's too
    return;
  }
  const std::string arrayFault = valueFault + "an array, not a boolean";
  if (valueError && boolean.error().message() == arrayFault) {
    // What the array holds is the array reader's alone to judge, within its bounds.
    if (!strings.ok()) return;
    const PlistStrings& found = strings.value();
    if (found.holds != PlistStrings::Holds::array) std::abort();
    if (found.strings.size() + found.otherItems > maxPlistArrayItems) std::abort();
    for (const auto& item : found.strings)
      if (item.size() > maxPlistStringSize) std::abort();
    return;
  }
  if (!strings.ok()) {
    // In XML an earlier value under a repeated key may be an array: each one is read as the key's
    // own, and may fail.
    if (binary || bytes.find("<array") == std::string_view::npos) std::abort();
    return;
  }
  const PlistStrings& found = strings.value();
  if (boolean.ok() && boolean.value() == PlistBoolean::absent) {
    if (found.holds != PlistStrings::Holds::nothing) std::abort();
  } else {
    const std::string kind =
        boolean.ok() ? "a boolean"
                     : boolean.error().message().substr(
                           valueFault.size(), boolean.error().message().size() - valueFault.size() -
                                                  15);  // ", not a boolean"
    if (found.holds != PlistStrings::Holds::other || found.otherKind != kind) std::abort();
  }
  if (binary && found.holds != PlistStrings::Holds::nothing &&
      bytes.find(key) == std::string_view::npos && bytes.find(utf16(key)) == std::string_view::npos)
    std::abort();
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
  for (std::string_view key : {policyKey, listKey, shortKey}) compareReaders(bytes, key, binary);
  return 0;
}
