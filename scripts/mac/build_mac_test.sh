#!/usr/bin/env bash
# Checks the guards of the Mac build, reusing what an earlier `bash scripts/build-mac.sh` built
# (the universal programs, the stand-in tool, the x86_64 build tree); rebuilds nothing:
#
#   - packing refuses a tool that is not a Mac program (Debian's ffmpeg, an ELF file; Debian's
#     yt-dlp, a script), and an ffmpeg with an architecture whose bytes lack the name of the
#     h264_videotoolbox encoder; it names the file (and the architecture), and leaves the
#     earlier ZIP as it was;
#   - Mach-O tools given through TAVOLIN_MAC_* are packed as they are;
#   - CMake refuses to configure the mac-x86_64 preset with an ELF TAVOLIN_PACKAGE_FFMPEG, a
#     script as TAVOLIN_PACKAGE_YTDLP or an ffmpeg without the encoder in one architecture, and
#     accepts Mach-O tools;
#   - the availability pass fails a source that calls floating-point std::to_chars (macOS 13.3
#     and later), with the compiler's message, and passes the same call for an integer;
#   - with Apple's libc++ (clang 19, libc++ 19), for x86_64 and arm64, it fails a source that
#     prints a system_clock time point (libc++ 19 formats it with to_chars) and passes one that
#     prints its count; a rerun skips the passed source until a header it includes changes;
#   - the warnings pass fails sprintf (deprecated in the macOS 13 SDK) and passes snprintf.
#
#   bash scripts/mac/build_mac_test.sh
set -euo pipefail
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
out=$root/out/mac
bash scripts/deps.sh ffmpeg yt-dlp
for file in "$out/tavolin-host" "$out/tavolin-nm" "$out/standin/standin-tool" \
  "$out/build-x86_64/compile_commands.json" "$out/build-arm64/compile_commands.json" \
  "$out/tavolin-mac.zip" \
  "$out/toolchain/zig-cc-x86_64" "$out/toolchain/zig-cc-arm64"; do
  [[ -f $file ]] || { echo "build_mac_test: no $file; run scripts/build-mac.sh first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
pass() {
  echo "ok: $*"
  passes=$((passes + 1))
}
problem() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# expect_refusal NAME OUTPUT_FILE STATUS TEXT...: the command failed and said every TEXT.
expect_refusal() {
  local name=$1 output=$2 status=$3
  shift 3
  if ((status == 0)); then
    problem "$name: accepted"
    cat "$output"
    return
  fi
  local text said
  # CMake wraps its messages: compare with every run of white space as one space.
  said=$(tr -s '[:space:]' ' ' <"$output")
  for text in "$@"; do
    if [[ $said != *"$text"* ]]; then
      problem "$name: refused, but without saying '$text'"
      cat "$output"
      return
    fi
  done
  pass "$name"
}

# Mach-O stand-ins under the tools' own names, as a real set of Mac tools would be given.
mkdir -p "$work/tools"
for name in yt-dlp ffmpeg ffprobe; do cp "$out/standin/standin-tool" "$work/tools/$name"; done
# A universal ffmpeg whose x86_64 slice lists the VideoToolbox encoder and whose arm64 slice,
# as a build without VideoToolbox, does not.
mkdir -p "$work/half"
cat >"$work/half/ffmpeg.c" <<'C'
#include <stdio.h>
int main(void) {
#ifdef __x86_64__
  puts(" V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)");
#endif
  return 0;
}
C
for arch in x86_64 arm64; do
  "$out/toolchain/zig-cc-$arch" -O1 "$work/half/ffmpeg.c" -o "$work/half/ffmpeg-$arch"
done
llvm-lipo-14 -create "$work/half/ffmpeg-x86_64" "$work/half/ffmpeg-arm64" -output "$work/half/ffmpeg"

echo "== Packing refuses tools that are not Mac programs"
zip_before=$(sha256sum <"$out/tavolin-mac.zip")
status=0
TAVOLIN_MAC_FFMPEG=/usr/bin/ffmpeg bash scripts/build-mac.sh --package-only >"$work/out" 2>&1 ||
  status=$?
expect_refusal "a Linux ffmpeg (ELF)" "$work/out" "$status" "/usr/bin/ffmpeg" "TAVOLIN_MAC_FFMPEG" \
  "not a Mach-O file (ELF)"
status=0
TAVOLIN_MAC_YTDLP=/usr/bin/yt-dlp TAVOLIN_MAC_FFMPEG="$work/tools/ffmpeg" \
  TAVOLIN_MAC_FFPROBE="$work/tools/ffprobe" bash scripts/build-mac.sh --package-only \
  >"$work/out" 2>&1 || status=$?
expect_refusal "a yt-dlp script" "$work/out" "$status" "/usr/bin/yt-dlp" "TAVOLIN_MAC_YTDLP" \
  "not a Mach-O file"
status=0
TAVOLIN_MAC_FFMPEG="$work/half/ffmpeg" bash scripts/build-mac.sh --package-only >"$work/out" 2>&1 ||
  status=$?
expect_refusal "an ffmpeg whose arm64 slice lacks h264_videotoolbox" "$work/out" "$status" \
  "problem $work/half/ffmpeg: arm64: \"h264_videotoolbox\" is nowhere in the bytes of this slice" \
  "refusing TAVOLIN_MAC_FFMPEG=$work/half/ffmpeg" "h264_videotoolbox encoder"
if grep -q "x86_64: " "$work/out"; then
  problem "the x86_64 slice, which lists the encoder, was named too"
  cat "$work/out"
fi
if [[ $(sha256sum <"$out/tavolin-mac.zip") == "$zip_before" ]]; then
  pass "a refused tool leaves the earlier ZIP as it was"
else
  problem "a refused tool changed $out/tavolin-mac.zip"
fi

echo "== Packing ships the Mach-O tools it is given"
if TAVOLIN_MAC_YTDLP="$work/tools/yt-dlp" TAVOLIN_MAC_FFMPEG="$work/tools/ffmpeg" \
  TAVOLIN_MAC_FFPROBE="$work/tools/ffprobe" bash scripts/build-mac.sh --package-only \
  >"$work/out" 2>&1 && grep -qF "$work/tools/ffprobe" "$work/out" && ! grep -q STAND-IN "$work/out"; then
  pass "given Mach-O tools are packed and named in the summary"
else
  problem "packing given Mach-O tools"
  cat "$work/out"
fi
# Back to the package as build-mac.sh left it, for whatever looks at it next.
bash scripts/build-mac.sh --package-only >"$work/out" 2>&1 || {
  problem "packing again with the stand-ins"
  cat "$work/out"
}

echo "== CMake refuses a Mac package with tools that are not Mac programs"
configure() {
  cmake --preset mac-x86_64 -B "$work/configure" -DTAVOLIN_TESTS=OFF "$@" >"$work/out" 2>&1
}
if configure -DTAVOLIN_PACKAGE_YTDLP="$work/tools/yt-dlp" \
  -DTAVOLIN_PACKAGE_FFMPEG="$work/tools/ffmpeg" -DTAVOLIN_PACKAGE_FFPROBE="$work/tools/ffprobe"; then
  pass "configure with Mach-O tools"
else
  problem "configure with Mach-O tools"
  cat "$work/out"
fi
status=0
configure -DTAVOLIN_PACKAGE_FFMPEG=/usr/bin/ffmpeg || status=$?
expect_refusal "configure with a Linux ffmpeg (ELF)" "$work/out" "$status" \
  "TAVOLIN_PACKAGE_FFMPEG is not a Mach-O program: '/usr/bin/ffmpeg' (an ELF file"
status=0
configure -DTAVOLIN_PACKAGE_FFMPEG="$work/tools/ffmpeg" -DTAVOLIN_PACKAGE_YTDLP=/usr/bin/yt-dlp ||
  status=$?
expect_refusal "configure with a yt-dlp script" "$work/out" "$status" \
  "TAVOLIN_PACKAGE_YTDLP is not a Mach-O program: '/usr/bin/yt-dlp' (a script)"
status=0
configure -DTAVOLIN_PACKAGE_YTDLP="$work/tools/yt-dlp" -DTAVOLIN_PACKAGE_FFMPEG="$work/half/ffmpeg" ||
  status=$?
expect_refusal "configure with an ffmpeg whose arm64 slice lacks h264_videotoolbox" "$work/out" \
  "$status" \
  "TAVOLIN_PACKAGE_FFMPEG has no h264_videotoolbox encoder in every architecture: '$work/half/ffmpeg'" \
  "arm64: \"h264_videotoolbox\" is nowhere in the bytes of this slice"

echo "== The availability pass catches what macOS 12 lacks"
cat >"$work/to_chars_double.cpp" <<'CPP'
#include <charconv>
int written(char* buffer, double value) {
  return static_cast<int>(std::to_chars(buffer, buffer + 32, value).ptr - buffer);
}
CPP
sed 's/double value/long value/' "$work/to_chars_double.cpp" >"$work/to_chars_long.cpp"
# commands_for ARCH NAME...: the ARCH build's own command for a product source, pointed at
# $work/NAME.cpp for each NAME, as a compile_commands.json.
commands_for() {
  python3 - "$out/build-$1/compile_commands.json" "$work" "${@:2}" <<'PY'
import json, os, shlex, sys
entries, work = json.load(open(sys.argv[1])), sys.argv[2]
entry = next(e for e in entries if e["file"].endswith("src/base/json_write.cpp"))
arguments = shlex.split(entry["command"])
made = []
for name in sys.argv[3:]:
    source = os.path.join(work, name + ".cpp")
    command = [source if a == entry["file"] else a for a in arguments]
    command[command.index("-o") + 1] = os.path.join(work, name + ".o")
    made.append({"directory": entry["directory"], "arguments": command, "file": source})
json.dump(made, sys.stdout)
PY
}
commands_for x86_64 to_chars_double to_chars_long >"$work/compile_commands.json"
status=0
python3 scripts/mac/availability_pass.py --stamps "$work/stamps" "$work/compile_commands.json" \
  >"$work/out" 2>&1 || status=$?
expect_refusal "floating-point to_chars" "$work/out" "$status" "'to_chars' is unavailable" \
  "FAILED $work/to_chars_double.cpp" "2 sources, 2 compiled, 0 unchanged since they passed, 1 failed"

echo "== Apple's libc++ (libc++ 19) prints time points with what macOS 12 lacks"
# GoogleTest prints the values of a failed EXPECT_EQ with operator<<, which libc++ 19 has for a
# time point and writes through std::format; for a count it writes an integer.
cat >"$work/time_point.h" <<'CPP'
#include <chrono>
#include <ostream>
using FileTime = std::chrono::system_clock::time_point;
CPP
cat >"$work/print_time_point.cpp" <<'CPP'
#include "time_point.h"
void print(std::ostream& out, FileTime time) { out << time; }
CPP
sed 's/out << time;/out << time.time_since_epoch().count();/' "$work/print_time_point.cpp" \
  >"$work/print_count.cpp"
for arch in x86_64 arm64; do
  commands_for "$arch" print_time_point print_count >"$work/libcxx19-$arch.json"
  status=0
  python3 scripts/mac/availability_pass.py --mode apple-libcxx --arch "$arch" \
    --stamps "$work/libcxx19-stamps-$arch" "$work/libcxx19-$arch.json" >"$work/out" 2>&1 ||
    status=$?
  expect_refusal "$arch: printing a time point" "$work/out" "$status" \
    "'to_chars' is unavailable: introduced in macOS 13" "FAILED $work/print_time_point.cpp" \
    "2 sources, 2 compiled, 0 unchanged since they passed, 1 failed"
  if grep -q "FAILED $work/print_count.cpp" "$work/out"; then
    problem "$arch: printing a count failed"
    cat "$work/out"
  fi
done
# Again, with the count's source alone: unchanged, then its header changed.
commands_for x86_64 print_count >"$work/count.json"
check_count() {
  python3 scripts/mac/availability_pass.py --mode apple-libcxx --arch x86_64 \
    --stamps "$work/libcxx19-stamps-x86_64" "$work/count.json" >"$work/out" 2>&1
}
if check_count && grep -q "1 sources, 0 compiled, 1 unchanged since they passed, 0 failed" \
  "$work/out"; then
  pass "a source that passed is not checked again"
else
  problem "a source that passed is checked again"
  cat "$work/out"
fi
touch -d '+2 seconds' "$work/time_point.h"
if check_count && grep -q "1 sources, 1 compiled, 0 unchanged since they passed, 0 failed" \
  "$work/out"; then
  pass "a source is checked again when a header it includes changes"
else
  problem "a changed header did not have its source checked again"
  cat "$work/out"
fi

echo "== The warnings pass sees the macOS 13 SDK's deprecations"
cat >"$work/sprintf.cpp" <<'CPP'
#include <cstdio>
int written(char* buffer, int value) { return std::sprintf(buffer, "%d", value); }
CPP
sed 's/std::sprintf(buffer,/std::snprintf(buffer, 16,/' "$work/sprintf.cpp" >"$work/snprintf.cpp"
commands_for arm64 sprintf snprintf >"$work/warnings.json"
status=0
python3 scripts/mac/availability_pass.py --mode warnings --arch arm64 --stamps "$work/warnings" \
  "$work/warnings.json" >"$work/out" 2>&1 || status=$?
expect_refusal "sprintf" "$work/out" "$status" "'sprintf' is deprecated" \
  "[-Werror,-Wdeprecated-declarations]" "FAILED $work/sprintf.cpp" \
  "2 sources, 2 compiled, 0 unchanged since they passed, 1 failed"

echo "$passes passed, $failures failed"
((failures == 0))
