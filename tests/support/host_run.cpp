#include "support/host_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "allowed_origins.h"
#include "support/process.h"

namespace tavolin::testing {

std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes + std::string(body);
}

HostAnswer askHost(const std::string& home, std::string_view requestBody,
                   const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                   const std::string& binary, const std::vector<std::string>& launcher) {
  ProcessOptions options;
  std::string program = binary;
  if (!launcher.empty()) {
    program = launcher.front();
    options.arguments.assign(launcher.begin() + 1, launcher.end());
    options.arguments.push_back(binary);
  }
  options.arguments.push_back(std::string(allowedOrigins[0]));
  auto env = environmentWith({{"HOME", home}});
  for (const auto& variable : extraEnvironment) {
    const std::string prefix = variable.first + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    env.push_back(prefix + variable.second);
  }
  options.environment = env;
  auto result = runProcess(program, options, frame(requestBody));
  HostAnswer answer;
  if (!result.ok()) {
    ADD_FAILURE() << result.error().message();
    return answer;
  }
  answer.exitCode = result.value().exitCode;
  answer.raw = result.value().out;
  answer.err = result.value().err;
  if (answer.raw.size() >= 4) {
    std::uint32_t n = 0;
    std::memcpy(&n, answer.raw.data(), 4);
    if (answer.raw.size() == 4 + static_cast<std::size_t>(n)) answer.reply = answer.raw.substr(4);
  }
  return answer;
}

}  // namespace tavolin::testing
