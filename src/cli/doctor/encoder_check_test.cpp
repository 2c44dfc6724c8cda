#include "cli/doctor/encoder_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace tavolin::cli {
namespace {

using namespace std::string_literals;

// What Debian 12's ffmpeg 5.1.9 prints for -hide_banner -encoders: no VideoToolbox.
std::string debianListing() {
  const std::string listing = testing::readText(
      TAVOLIN_SOURCE_DIR "/src/cli/doctor/samples/ffmpeg-5.1.9-debian12-encoders.txt");
  EXPECT_NE(listing.find(" V....D h264_vaapi "), std::string::npos);
  return listing;
}

// The line a macOS build of ffmpeg prints for the encoder.
const std::string macLine = " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)";

// The recorded listing with the macOS build's encoder line where that build lists it, after the
// other hardware H.264 encoders.
std::string macListing() {
  std::string listing = debianListing();
  const std::size_t vaapi = listing.find(" V....D h264_vaapi ");
  listing.insert(listing.find('\n', vaapi) + 1, macLine + "\n");
  return listing;
}

std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Lines of filler, as many whole ones as fit in size bytes, padded with blanks to size.
std::string filler(std::size_t size) {
  const std::string line = " V....D h264_videotoolbo     almost the name\n";
  std::string text;
  text.reserve(size);
  while (text.size() + line.size() <= size) text += line;
  text.append(size - text.size(), ' ');
  return text;
}

TEST(EncoderCheck, OnlyALineWhoseNameColumnIsTheEncoderCounts) {
  struct Case {
    std::string label;
    std::string listing;
    bool listed;
  } cases[] = {
      {"Debian's ffmpeg", debianListing(), false},
      {"a macOS build", macListing(), true},
      {"the line alone, without a line end", macLine, true},
      {"CRLF line ends", withCrLf(macListing()), true},
      {"tabs between the columns", "\tV....D\th264_videotoolbox\tVideoToolbox H.264\n", true},
      {"the name as a prefix of another",
       " V....D h264_videotoolbox_x  Another encoder (codec h264)\n", false},
      {"a longer name ending in it", " V....D xh264_videotoolbox  Another encoder\n", false},
      {"the name only in the description",
       " V....D h264_other           Wraps h264_videotoolbox (codec h264)\n", false},
      {"the name in the flags column", "h264_videotoolbox VideoToolbox H.264 Encoder\n", false},
      {"after a heading, not a flags column", "Encoders: h264_videotoolbox\n", false},
      {"a line cut inside the name", debianListing() + " V....D h264_videotool", false},
      {"the name followed by a NUL", " V....D h264_videotoolbox\0 x\n"s, false},
      {"the line among binary bytes", "\0\xff\x80\n"s + macLine + "\n\xfe\0\x1b[31m"s, true},
      {"binary bytes around the name on its line", " V....D \0h264_videotoolbox\n"s, false},
      {"nothing", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listsEncoder(c.listing, videoToolboxEncoder), c.listed) << c.label;
}

TEST(EncoderCheck, OnlyTheBoundedStartOfAHugeListingIsRead) {
  const std::string line = macLine + "\n";
  struct Case {
    std::string label;
    std::string listing;
    bool listed;
  } cases[] = {
      {"the line first, then 4 MiB", line + filler(4 << 20), true},
      {"the line after the bound", filler(maxEncoderListing) + line, false},
      {"the line ends exactly at the bound", filler(maxEncoderListing - line.size()) + line, true},
      {"the line without its end fills the bound",
       filler(maxEncoderListing - macLine.size()) + macLine, false},
      {"the line without its end, one byte short of the bound",
       filler(maxEncoderListing - macLine.size() - 1) + macLine, true},
      {"one line of 2 MiB", std::string(2 << 20, 'V'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listsEncoder(c.listing, videoToolboxEncoder), c.listed) << c.label;

  // Any bytes, in one pass: no answer is asked for, only an end without a crash.
  std::string bytes(maxEncoderListing, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  (void)listsEncoder(bytes, videoToolboxEncoder);
  EXPECT_FALSE(listsEncoder(std::string(maxEncoderListing, ' '), videoToolboxEncoder));
  EXPECT_FALSE(listsEncoder(std::string(maxEncoderListing, '\n'), videoToolboxEncoder));
}

}  // namespace
}  // namespace tavolin::cli
