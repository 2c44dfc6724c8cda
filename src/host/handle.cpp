#include "host/handle.h"

#include <string_view>

namespace tavolin {

namespace {

struct Folders {
  const std::string& home;
  const std::string& application;
};

using Action = Result<response> (*)(const Folders&, message&);

struct ActionEntry {
  std::string_view name;
  Action run;
};

// The actions the host answers. Names are compared exactly, letter case included.
constexpr ActionEntry actions[] = {
    {"", nullptr},  // placeholder so the table is never empty
};

}  // namespace

Result<response> handle(const std::string& homeFolder, const std::string& applicationFolder,
                        message request) {
  Folders folders{homeFolder, applicationFolder};
  for (const auto& entry : actions) {
    if (entry.run != nullptr && entry.name == request.Action) return entry.run(folders, request);
  }
  return Error(unknownActionMessage);
}

}  // namespace tavolin
