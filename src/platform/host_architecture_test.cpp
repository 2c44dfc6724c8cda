#include "platform/host_architecture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/seams.h"
#include "support/environment.h"

namespace tavolin {
namespace {

TEST(HostArchitecture, MachineNamesAsUnameTellsThem) {
  struct Case {
    std::string machine;
    CpuArchitecture architecture;
  } cases[] = {
      {"x86_64", CpuArchitecture::x86_64}, {"arm64", CpuArchitecture::arm64},
      {"aarch64", CpuArchitecture::arm64}, {"i686", CpuArchitecture::other},
      {"armv7l", CpuArchitecture::other},  {"arm64e", CpuArchitecture::other},
      {"X86_64", CpuArchitecture::other},  {"", CpuArchitecture::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(architectureOfMachineName(c.machine), c.architecture) << c.machine;
}

TEST(HostArchitecture, TestBuildsMayNameAnotherArchitecture) {
  struct Case {
    std::optional<std::string> value;
    CpuArchitecture seen;
  } cases[] = {
      {"arm64", CpuArchitecture::arm64},
      {"x86_64", CpuArchitecture::x86_64},
      {"other", CpuArchitecture::other},
      // Anything else leaves the machine's own.
      {"aarch64", machineArchitecture()},
      {"", machineArchitecture()},
      {std::nullopt, machineArchitecture()},
  };
  for (const auto& c : cases) {
    testing::ScopedEnvironment fake("TAVOLIN_TEST_HOST_ARCHITECTURE", c.value);
    EXPECT_EQ(hostArchitecture(), c.seen) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavolin
