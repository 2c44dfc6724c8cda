#include "fuzz_support.h"

#include <cstdint>
#include <cstring>

#include "wire/frame.h"

namespace tavolin::fuzz {

bool claimsFarMore(std::string_view rest) {
  if (rest.size() < frameHeaderSize) return false;
  std::uint32_t length = 0;
  std::memcpy(&length, rest.data(), sizeof length);
  return length <= maxFrameSize && length > rest.size() + 4096;
}

}  // namespace tavolin::fuzz

// A freed block waits in AddressSanitizer's quarantine so that a use after free is caught; by
// default 256 MiB of them, which a fuzzer making and freeing small blocks for every input cycles
// through within a second, paying a page fault for each page, more than the inputs cost. One
// input's blocks fit in a far smaller quarantine. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
