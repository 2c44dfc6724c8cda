#include "support/plist_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "support/process.h"

namespace tavolin::testing {

std::vector<PlistForms> plistBytes(const std::vector<std::string>& values) {
  // Each property list as eight bytes of length, big-endian, and its bytes.
  constexpr std::string_view script =
      "import datetime, plistlib, sys\n"
      "for value in sys.argv[1:]:\n"
      "    for form in (plistlib.FMT_XML, plistlib.FMT_BINARY):\n"
      "        data = plistlib.dumps(eval(value), fmt=form)\n"
      "        sys.stdout.buffer.write(len(data).to_bytes(8, 'big') + data)\n";
  std::vector<PlistForms> forms(values.size());
  ProcessOptions options;
  options.arguments = {"python3", "-c", std::string(script)};
  options.arguments.insert(options.arguments.end(), values.begin(), values.end());
  auto run = runProcess("/usr/bin/env", options);
  if (!run.ok()) {
    ADD_FAILURE() << "python3: " << run.error().message();
    return forms;
  }
  if (!run.value().exited() || run.value().exitCode != 0) {
    ADD_FAILURE() << "python3 could not write the property lists:\n" << run.value().err;
    return forms;
  }
  std::string_view out = run.value().out;
  const auto next = [&out](std::string& bytes) {
    if (out.size() < 8) return false;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8; ++i) size = size << 8 | static_cast<unsigned char>(out[i]);
    out.remove_prefix(8);
    if (size > out.size()) return false;
    bytes = std::string(out.substr(0, size));
    out.remove_prefix(size);
    return true;
  };
  for (auto& form : forms) {
    if (!next(form.xml) || !next(form.binary)) {
      ADD_FAILURE() << "python3 wrote less than expected";
      return std::vector<PlistForms>(values.size());
    }
  }
  return forms;
}

}  // namespace tavolin::testing
