#include "cli/telegram/telegram_name.h"

#include "base/ascii.h"
#include "base/path.h"
#include "base/patterns.h"
#include "cli/text.h"
#include "save/clean_segment.h"

namespace tavolin::cli {

namespace {

constexpr std::size_t maxNameBytes = 240;

constexpr std::string_view videoExtensions =
    ".mp4, .mkv, .webm, .mov, .m4v, .avi, .mpeg, .mpg, .ts, .ogv, .wmv, .3gp, .flv or .m2ts";

// stem with every character the host refuses in a name replaced by "_". The C1 controls
// U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
std::string cleanStem(std::string_view stem) {
  std::string clean;
  clean.reserve(stem.size());
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stem[i]);
    const bool c1 = byte == 0xC2 && i + 1 < stem.size() &&
                    static_cast<unsigned char>(stem[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(stem[i + 1]) <= 0x9F;
    if (c1) {
      clean += '_';
      ++i;
    } else if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == ':') {
      clean += '_';
    } else {
      clean += stem[i];
    }
  }
  return clean;
}

// stem cut to at most size bytes, at the start of a UTF-8 character.
std::string_view shortened(std::string_view stem, std::size_t size) {
  if (stem.size() <= size) return stem;
  std::size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
  return stem.substr(0, end);
}

}  // namespace

Result<std::string> telegramFilename(std::string_view path, std::time_t when) {
  const std::string name = lastElement(path);
  const std::string extension = lowerASCII(extensionOf(name));
  if (!matchesVideoExt(extension))
    return Error(joinText({"FILE must be a video whose name ends in ", videoExtensions}));
  std::string stem = cleanStem(std::string_view(name).substr(0, name.size() - extension.size()));
  if (stem.empty()) stem = std::string("video");

  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return Error("the local date cannot be told");
  char date[32];
  std::strftime(date, sizeof date, "_%Y%m%d-%H%M", &local);

  const std::size_t tail = std::string_view(date).size() + extension.size();
  std::string filename = joinText({shortened(stem, maxNameBytes - tail), date, extension});
  if (!cleanSegment(filename) || !matchesTelegramFilename(filename) ||
      !matchesVideoExt(extensionOf(filename)))
    return Error(joinText({"no name the host accepts can be made from ", quoted(name)}));
  return filename;
}

Error checkChatName(std::string_view chat) {
  if (cleanSegment(chat) && matchesTelegramFolder(chat)) return Error::none();
  return Error(joinText(
      {"--chat ", quoted(chat),
       " is not a chat folder name the host accepts: it must end in \"_\" and the chat's number "
       "(\"Some Chat_42\", \"Some Chat_-100123\", \"Some Chat_42_20240501\"), without \"/\", "
       "\"\\\", \":\" or control characters, at most 240 bytes"}));
}

}  // namespace tavolin::cli
