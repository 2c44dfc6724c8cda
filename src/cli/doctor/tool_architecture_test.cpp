#include "cli/doctor/tool_architecture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace tavolin::cli {
namespace {

constexpr std::uint32_t x86_64 = 0x01000007, arm64 = 0x0100000c, i386 = 7, ppc = 18;
constexpr std::uint32_t subtypeAll = 3, subtypeArm64e = 2, capabilityBits = 0x80000000;

std::string littleEndian(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return bytes;
}

std::string bigEndian(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = size - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return bytes;
}

// A thin 64-bit Mach-O header as a little-endian CPU's compiler writes it (32 bytes), and the
// start of a program after it.
std::string thin64(std::uint32_t cpuType, std::uint32_t cpuSubtype) {
  return littleEndian(0xfeedfacf) + littleEndian(cpuType) + littleEndian(cpuSubtype) +
         littleEndian(2) + std::string(16, '\0') + std::string(64, '\x90');
}

// A thin 32-bit header (28 bytes), little- or big-endian.
std::string thin32(std::uint32_t cpuType, bool big) {
  const auto field = [&](std::uint32_t v) { return big ? bigEndian(v, 4) : littleEndian(v); };
  return field(0xfeedface) + field(cpuType) + field(0) + field(2) + std::string(12, '\0');
}

// A universal header, always big-endian, with 32-bit (cafebabe) or 64-bit (cafebabf) entries.
std::string universal(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slices,
                      bool wide = false) {
  std::string bytes = bigEndian(wide ? 0xcafebabf : 0xcafebabe, 4) + bigEndian(slices.size(), 4);
  std::uint64_t offset = 0x4000;
  for (const auto& [cpuType, cpuSubtype] : slices) {
    bytes += bigEndian(cpuType, 4) + bigEndian(cpuSubtype, 4);
    bytes += wide ? bigEndian(offset, 8) + bigEndian(0x1000, 8) + bigEndian(14, 4) + bigEndian(0, 4)
                  : bigEndian(offset, 4) + bigEndian(0x1000, 4) + bigEndian(14, 4);
    offset += 0x4000;
  }
  return bytes;
}

// bytes with the one at `at` replaced.
std::string withByte(std::string bytes, std::size_t at, char byte) {
  bytes[at] = byte;
  return bytes;
}

TEST(ToolArchitecture, TheHeaderNamesEachSlice) {
  const std::string both = universal({{x86_64, subtypeAll}, {arm64, 0}});
  struct Case {
    std::string label;
    std::string bytes;
    ToolSlices::Kind kind;
    std::vector<std::string> architectures;
  } cases[] = {
      {"thin x86_64", thin64(x86_64, subtypeAll), ToolSlices::Kind::machO, {"x86_64"}},
      {"thin arm64", thin64(arm64, 0), ToolSlices::Kind::machO, {"arm64"}},
      {"thin arm64e, capability bits set",
       thin64(arm64, subtypeArm64e | capabilityBits),
       ToolSlices::Kind::machO,
       {"arm64e"}},
      {"thin i386", thin32(i386, false), ToolSlices::Kind::machO, {"i386"}},
      {"thin big-endian ppc", thin32(ppc, true), ToolSlices::Kind::machO, {"ppc"}},
      {"thin, a CPU without a name here",
       thin64(0x01000099, 0),
       ToolSlices::Kind::machO,
       {"cputype 0x1000099"}},
      {"universal with both",
       both + std::string(4096, '\0'),
       ToolSlices::Kind::machO,
       {"x86_64", "arm64"}},
      {"universal with x86_64 only",
       universal({{x86_64, subtypeAll}}),
       ToolSlices::Kind::machO,
       {"x86_64"}},
      {"universal, 64-bit entries",
       universal({{arm64, 0}, {x86_64, subtypeAll}}, true),
       ToolSlices::Kind::machO,
       {"arm64", "x86_64"}},
      {"universal with arm64e and x86_64",
       universal({{x86_64, 3}, {arm64, subtypeArm64e}}),
       ToolSlices::Kind::machO,
       {"x86_64", "arm64e"}},
      {"universal at its cap", universal(std::vector(maxUniversalSlices, std::pair{x86_64, 3u})),
       ToolSlices::Kind::machO, std::vector<std::string>(maxUniversalSlices, "x86_64")},
      {"a script", "#!/bin/sh\nexec /usr/local/bin/yt-dlp \"$@\"\n", ToolSlices::Kind::script, {}},
      {"a script with nothing after #!", "#!", ToolSlices::Kind::script, {}},
      {"an ELF program",
       "\x7f"
       "ELF\x02\x01\x01" +
           std::string(64, '\0'),
       ToolSlices::Kind::other,
       {}},
      {"an empty file", "", ToolSlices::Kind::other, {}},
      {"three bytes of a magic", "\xcf\xfa\xed", ToolSlices::Kind::other, {}},
      {"other bytes", std::string(600, '\xa5'), ToolSlices::Kind::other, {}},
  };
  for (const auto& c : cases) {
    auto slices = toolSlices(c.bytes);
    ASSERT_TRUE(slices.ok()) << c.label << ": " << slices.error().message();
    EXPECT_EQ(slices.value().kind, c.kind) << c.label;
    EXPECT_EQ(slices.value().architectures, c.architectures) << c.label;
  }
}

TEST(ToolArchitecture, AHeaderThatDoesNotHoldTogetherIsNamed) {
  const std::string both = universal({{x86_64, subtypeAll}, {arm64, 0}});
  // Java class files start with the universal header's magic, then their version (here 52).
  const std::string javaClass = bigEndian(0xcafebabe, 4) + bigEndian(52, 4) + std::string(40, 'j');
  struct Case {
    std::string label;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"thin header cut short", thin64(x86_64, subtypeAll).substr(0, 31),
       "its Mach-O header is cut short"},
      {"32-bit header cut short", thin32(i386, false).substr(0, 8),
       "its Mach-O header is cut short"},
      {"universal magic alone", both.substr(0, 6), "its universal header is cut short"},
      {"universal list cut short", both.substr(0, both.size() - 1),
       "its universal header lists 2 architectures, but the file ends within the list"},
      {"32-bit entries under the 64-bit magic",
       withByte(universal({{arm64, 0}, {x86_64, 3}}), 3, '\xbf'),
       "its universal header lists 2 architectures, but the file ends within the list"},
      {"no slices", bigEndian(0xcafebabe, 4) + bigEndian(0, 4), "lists no architectures"},
      {"a Java class file", javaClass,
       "its universal header lists 52 architectures, more than a program holds"},
      {"a count beyond any bound", bigEndian(0xcafebabf, 4) + bigEndian(0xffffffff, 4),
       "lists 4294967295 architectures, more than a program holds"},
      {"one more than the cap",
       universal(std::vector(maxUniversalSlices + 1, std::pair{x86_64, 3u})),
       "lists 17 architectures"},
  };
  for (const auto& c : cases) {
    auto slices = toolSlices(c.bytes);
    ASSERT_FALSE(slices.ok()) << c.label;
    EXPECT_NE(slices.error().message().find(c.message), std::string::npos)
        << c.label << ": " << slices.error().message();
  }
}

TEST(ToolArchitecture, OnAppleSiliconAToolWithoutArm64CodeIsTold) {
  const std::string rosetta = "on this Apple Silicon Mac it runs under Rosetta";
  const std::string macos28 = "Apple ends Rosetta for general use with macOS 28, due in 2027";
  const std::string mend = "install the current package";
  struct Case {
    std::string label;
    std::string tool;
    std::string bytes;
    CpuArchitecture machine;
    std::vector<std::string> notes;  // each a part of one note, in order; none: no note
  } cases[] = {
      {"thin x86_64 ffmpeg",
       "ffmpeg",
       thin64(x86_64, subtypeAll),
       CpuArchitecture::arm64,
       {" has no arm64 code (only x86_64): " + rosetta,
        macos28 + ": from then on ffmpeg will not run, and downloads that merge or recode fail",
        "to run it natively: " + mend}},
      {"universal ffprobe without arm64",
       "ffprobe",
       universal({{x86_64, 3}, {i386, 3}}),
       CpuArchitecture::arm64,
       {" has no arm64 code (only x86_64 and i386): " + rosetta,
        "from then on ffprobe will not run, and downloads that merge or recode fail", mend}},
      {"thin x86_64 yt-dlp",
       "yt-dlp",
       thin64(x86_64, subtypeAll),
       CpuArchitecture::arm64,
       {rosetta, "from then on yt-dlp will not run, and no download works", mend}},
      {"arm64e is no arm64 slice",
       "ffmpeg",
       universal({{x86_64, 3}, {arm64, subtypeArm64e}}),
       CpuArchitecture::arm64,
       {"(only x86_64 and arm64e)", "will not run", mend}},
      {"a script",
       "yt-dlp",
       "#!/bin/sh\nexec python3 -m yt_dlp \"$@\"\n",
       CpuArchitecture::arm64,
       {" is a script, with no arm64 code of its own: what it starts runs under Rosetta unless "
        "that has arm64 code",
        macos28 + ": an x86-64 yt-dlp will not run from then on, and no download works",
        "to be sure it runs natively: " + mend + ", whose yt-dlp is a universal program"}},
      {"an ELF program",
       "ffprobe",
       "\x7f"
       "ELF" +
           std::string(60, '\0'),
       CpuArchitecture::arm64,
       {" is not a Mach-O program: it holds no arm64 code", "an x86-64 ffprobe will not run",
        mend}},
      {"a damaged header",
       "ffmpeg",
       universal({{x86_64, 3}, {arm64, 0}}).substr(0, 20),
       CpuArchitecture::arm64,
       {" cannot be read: its universal header lists 2 architectures, but the file ends within "
        "the list"}},
      {"universal with both",
       "ffmpeg",
       universal({{x86_64, 3}, {arm64, 0}}),
       CpuArchitecture::arm64,
       {}},
      {"thin arm64", "ffmpeg", thin64(arm64, 0), CpuArchitecture::arm64, {}},
      {"an Intel Mac", "ffmpeg", thin64(x86_64, subtypeAll), CpuArchitecture::x86_64, {}},
      {"an Intel Mac, a script", "yt-dlp", "#!/bin/sh\n", CpuArchitecture::x86_64, {}},
      {"another machine", "ffmpeg", thin64(x86_64, subtypeAll), CpuArchitecture::other, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir app;
    const std::string path = app / c.tool;
    testing::writeText(path, c.bytes);
    const auto notes = architectureNotes(c.tool, path, c.machine);
    ASSERT_EQ(notes.size(), c.notes.empty() ? 0u : (c.notes.size() == 1 ? 1u : 3u)) << c.label;
    // Each part stands in its note, the notes in order; the first names the file.
    std::size_t note = 0;
    for (const auto& part : c.notes) {
      while (note < notes.size() && notes[note].find(part) == std::string::npos) ++note;
      EXPECT_LT(note, notes.size()) << c.label << ": no note holds \"" << part << "\"";
    }
    if (!notes.empty()) {
      EXPECT_NE(notes[0].find(path), std::string::npos) << c.label;
    }
  }
}

TEST(ToolArchitecture, TheNotesOfAnX86ProgramAreTheReadmesWordForWord) {
  testing::TempDir app;
  const std::string path = app / "ffmpeg";
  testing::writeText(path, thin64(x86_64, subtypeAll));
  EXPECT_EQ(architectureNotes("ffmpeg", path, CpuArchitecture::arm64),
            (std::vector<std::string>{
                path + " has no arm64 code (only x86_64): on this Apple Silicon Mac it runs under "
                       "Rosetta",
                "Apple ends Rosetta for general use with macOS 28, due in 2027: from then on "
                "ffmpeg will not run, and downloads that merge or recode fail",
                "to run it natively: install the current package, whose tools are universal "
                "programs (arm64 and x86_64)"}));
}

TEST(ToolArchitecture, AFileThatCannotBeReadIsNamedWithTheReason) {
  testing::TempDir app;
  struct Case {
    std::string label;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing", app / "gone", "open " + app / "gone" + ": "},
      {"a folder", app.path(), " is not a regular file"},
  };
  for (const auto& c : cases) {
    auto slices = readToolSlices(c.path);
    ASSERT_FALSE(slices.ok()) << c.label;
    EXPECT_NE(slices.error().message().find(c.reason), std::string::npos)
        << c.label << ": " << slices.error().message();
    const auto notes = architectureNotes("ffmpeg", c.path, CpuArchitecture::arm64);
    ASSERT_EQ(notes.size(), 1u) << c.label;
    EXPECT_NE(notes[0].find("cannot be read: "), std::string::npos) << notes[0];
  }
}

TEST(ToolArchitecture, OnlyTheHeaderIsRead) {
  // A program far larger than the header: the slices are the header's, whatever follows.
  testing::TempDir app;
  std::string bytes = universal({{x86_64, 3}, {arm64, 0}});
  bytes += std::string(4 << 20, '\0') + "#!/bin/sh\n";
  testing::writeText(app / "ffmpeg", bytes);
  auto slices = readToolSlices(app / "ffmpeg");
  ASSERT_TRUE(slices.ok()) << slices.error().message();
  EXPECT_EQ(slices.value().architectures, (std::vector<std::string>{"x86_64", "arm64"}));
  EXPECT_TRUE(hasArm64Slice(slices.value()));
}

}  // namespace
}  // namespace tavolin::cli
