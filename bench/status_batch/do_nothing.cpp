// A native-messaging host that does nothing: reads one frame with iostream into a string and
// writes a constant reply (reply.h, the expected statusBatch reply). What it costs is the C++
// runtime's start-up and the frame I/O.

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "reply.h"

int main() {
  char header[4];
  if (!std::cin.read(header, sizeof header)) return 1;
  std::uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  std::string body(length, '\0');
  if (!std::cin.read(body.data(), static_cast<std::streamsize>(body.size()))) return 1;
  std::cout.write(reinterpret_cast<const char*>(kReply), sizeof kReply);
  std::cout.flush();
  return std::cout ? 0 : 1;
}
