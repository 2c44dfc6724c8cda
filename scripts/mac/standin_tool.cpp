// A stand-in for the tools the Mac package ships (yt-dlp, ffmpeg, ffprobe) when a build has no
// real Mac builds of them: a Mach-O program that says what it is and does nothing else. One
// program serves for all three; it names itself after the file it was started as.
//
//   <name> --version | -version      prints "<name> stand-in (not the real tool)", exits 0
//   ffmpeg -hide_banner -encoders    lists h264_videotoolbox, the encoder the real one must have
//                                    (and so carries its name in every architecture), exits 0
//   <name> anything else             says on standard error that it is a stand-in, exits 1

#include <cstdio>
#include <cstring>

namespace {

// As a macOS build of ffmpeg lists the encoder, under the list's heading.
constexpr char encoders[] =
    "Encoders:\n"
    " V..... = Video\n"
    " ------\n"
    " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n";

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 0 && argv[0][0] != '\0' ? base_name(argv[0]) : "tool";
  if (argc == 2 &&
      (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-version") == 0)) {
    std::printf("%s stand-in (not the real tool)\n", name);
    return 0;
  }
  if (argc == 3 && std::strcmp(name, "ffmpeg") == 0 && std::strcmp(argv[1], "-hide_banner") == 0 &&
      std::strcmp(argv[2], "-encoders") == 0) {
    std::fputs(encoders, stdout);
    return 0;
  }
  std::fprintf(stderr, "%s: a stand-in for the real tool in a test package; it does nothing\n",
               name);
  return 1;
}
