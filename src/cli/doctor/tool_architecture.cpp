#include "cli/doctor/tool_architecture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "cli/text.h"
#include "platform/file.h"
#include "platform/system_error.h"

namespace tavolin::cli {

namespace {

// <mach-o/loader.h> and <mach-o/fat.h>, which only a Mac has.
constexpr std::uint32_t fatMagic = 0xcafebabe;    // universal header, 32-bit entries (big-endian)
constexpr std::uint32_t fatMagic64 = 0xcafebabf;  // universal header, 64-bit entries (big-endian)
constexpr std::uint32_t machMagic = 0xfeedface;   // 32-bit Mach-O header
constexpr std::uint32_t machMagic64 = 0xfeedfacf;
constexpr std::uint32_t abi64 = 0x01000000;
constexpr std::uint32_t cpuTypeX86 = 7;
constexpr std::uint32_t cpuTypeArm = 12;
constexpr std::uint32_t cpuTypePowerPC = 18;
constexpr std::uint32_t cpuSubtypeMask = 0xff000000;  // capability bits above the subtype
constexpr std::uint32_t cpuSubtypeArm64e = 2;

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string architectureOf(std::uint32_t cpuType, std::uint32_t cpuSubtype) {
  const std::uint32_t subtype = cpuSubtype & ~cpuSubtypeMask;
  switch (cpuType) {
    case cpuTypeX86 | abi64:
      return "x86_64";
    case cpuTypeArm | abi64:
      return subtype == cpuSubtypeArm64e ? "arm64e" : "arm64";
    case cpuTypeX86:
      return "i386";
    case cpuTypeArm:
      return "arm";
    case cpuTypePowerPC:
      return "ppc";
    case cpuTypePowerPC | abi64:
      return "ppc64";
    default:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof text, "cputype 0x%x", static_cast<unsigned>(cpuType));
  return text;
}

// "x86_64", "x86_64 and i386", "x86_64, i386 and arm64e".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text.append(i + 1 == names.size() ? " and " : ", ");
    text.append(names[i]);
  }
  return text;
}

// What a tool without native code stops doing once Rosetta is gone.
std::string_view whatFails(std::string_view tool) {
  if (tool == "yt-dlp") return "no download works";
  if (tool == "ffmpeg" || tool == "ffprobe") return "downloads that merge or recode fail";
  return "downloads that need it fail";
}

}  // namespace

Result<ToolSlices> toolSlices(std::string_view bytes) {
  ToolSlices slices;
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "#!") {
    slices.kind = ToolSlices::Kind::script;
    return slices;
  }
  if (bytes.size() < 4) return slices;

  const std::uint32_t big = bigEndian32(bytes, 0);
  if (big == fatMagic || big == fatMagic64) {
    if (bytes.size() < 8) return Error("its universal header is cut short");
    const std::uint32_t count = bigEndian32(bytes, 4);
    if (count == 0) return Error("its universal header lists no architectures");
    if (count > maxUniversalSlices)
      return Error(joinText({"its universal header lists ", std::to_string(count),
                             " architectures, more than a program holds"}));
    const std::size_t entrySize = big == fatMagic ? 20 : 32;
    if (bytes.size() < 8 + count * entrySize)
      return Error(joinText({"its universal header lists ", std::to_string(count),
                             " architectures, but the file ends within the list"}));
    slices.kind = ToolSlices::Kind::machO;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = 8 + i * entrySize;
      slices.architectures.push_back(
          architectureOf(bigEndian32(bytes, entry), bigEndian32(bytes, entry + 4)));
    }
    return slices;
  }

  // A thin Mach-O header: its magic, CPU type and subtype in the byte order of its CPU.
  const std::uint32_t little = littleEndian32(bytes, 0);
  const bool isLittle = little == machMagic || little == machMagic64;
  if (!isLittle && big != machMagic && big != machMagic64) return slices;
  const std::uint32_t magic = isLittle ? little : big;
  const std::size_t headerSize = magic == machMagic64 ? 32 : 28;
  if (bytes.size() < headerSize) return Error("its Mach-O header is cut short");
  const auto field = [&](std::size_t at) {
    return isLittle ? littleEndian32(bytes, at) : bigEndian32(bytes, at);
  };
  slices.kind = ToolSlices::Kind::machO;
  slices.architectures.push_back(architectureOf(field(4), field(8)));
  return slices;
}

Result<ToolSlices> readToolSlices(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return systemError("open", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return systemError("fstat", path, errno);
  if (!S_ISREG(status.st_mode)) return Error(joinText({path, " is not a regular file"}));
  std::string bytes(toolHeaderBytes, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return toolSlices(bytes);
}

bool hasArm64Slice(const ToolSlices& slices) {
  for (const auto& architecture : slices.architectures)
    if (architecture == "arm64") return true;
  return false;
}

std::vector<std::string> architectureNotes(std::string_view tool, const std::string& path,
                                           CpuArchitecture machine) {
  if (machine != CpuArchitecture::arm64) return {};
  auto read = readToolSlices(path);
  if (!read.ok())
    return {joinText({"the architectures of ", path, " cannot be read: ", read.error().message()})};
  const ToolSlices& slices = read.value();
  if (hasArm64Slice(slices)) return {};

  constexpr std::string_view gone =
      "Apple ends Rosetta for general use with macOS 28, due in 2027: ";
  if (slices.kind == ToolSlices::Kind::machO) {
    return {joinText({path, " has no arm64 code (only ", listed(slices.architectures),
                      "): on this Apple Silicon Mac it runs under Rosetta"}),
            joinText({gone, "from then on ", tool, " will not run, and ", whatFails(tool)}),
            "to run it natively: install the current package, whose tools are universal programs "
            "(arm64 and x86_64)"};
  }
  return {
      joinText({path, slices.kind == ToolSlices::Kind::script
                          ? std::string_view(" is a script, with no arm64 code of its own: what it "
                                             "starts runs under Rosetta unless that has arm64 code")
                          : std::string_view(" is not a Mach-O program: it holds no arm64 code")}),
      joinText({gone, "an x86-64 ", tool, " will not run from then on, and ", whatFails(tool)}),
      joinText({"to be sure it runs natively: install the current package, whose ", tool,
                " is a universal program (arm64 and x86_64)"})};
}

}  // namespace tavolin::cli
