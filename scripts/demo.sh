#!/usr/bin/env bash
# The main job end to end, as a newcomer meets it: build the host, tavolin-nm and the package
# ZIP with Debian's yt-dlp, ffmpeg and ffprobe as its tools; unpack the ZIP and run its
# install.command into a throwaway HOME; check the installation with `tavolin-nm doctor`; serve
# a generated video on 127.0.0.1, download it through the installed host with
# `tavolin-nm download`, which watches the job to its end; and compare the placed file with the
# served one.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_PACKAGE_YTDLP=/usr/bin/yt-dlp \
  -DTAVOLIN_PACKAGE_FFMPEG=/usr/bin/ffmpeg -DTAVOLIN_PACKAGE_FFPROBE=/usr/bin/ffprobe >/dev/null
cmake --build build --target tavolin-package

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
home="$work/home" site="$work/site"
mkdir -p "$home/Downloads" "$site"

echo "== unpack the package (modes kept, as Finder's Archive Utility does) and install"
zip=$(find build/package -maxdepth 1 -name '*.zip' | head -n 1)
/usr/bin/python3 - "$zip" "$work/unpacked" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        path = z.extract(info, sys.argv[2])
        mode = info.external_attr >> 16 & 0o777
        if mode:
            os.chmod(path, mode)
PY
package=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
ls -l "$package"
# From another working folder, as a double-click from Finder starts it.
(cd "$home" && HOME="$home" "$package/install.command" --no-pause)
# install.command put tavolin-nm beside the installed host; the package folder may go now.
nm="$home/Library/Application Support/TavolinVideoDownloader/tavolin-nm"
echo

echo "== tavolin-nm doctor"
# Debian's tools, packed here, have two problems that are expected: its yt-dlp is older than the
# 90 days the doctor allows, and its ffmpeg, a Linux build, has no VideoToolbox encoder (a WebM
# download, re-encoded to MP4 with it, would fail here). Any other problem fails the demo.
status=0
report=$(HOME="$home" "$nm" doctor) || status=$?
printf '%s\n' "$report"
if ((status != 0)) && grep '^problem' <<<"$report" |
  grep -qvE '^problem  (yt-dlp age:|ffmpeg encoder: no h264_videotoolbox$)'; then
  echo "the doctor found a problem in the installation"
  exit 1
fi
echo

echo "== a video to download: 3 s of test picture and tone, served on 127.0.0.1"
/usr/bin/ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  -movflags +faststart "$site/clip.mp4"
/usr/bin/python3 tests/e2e/support/loopback_server.py "$site" >"$work/server.out" &
server_pid=$!
for _ in $(seq 50); do grep -q '^PORT ' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$(sed -n 's/^PORT //p' "$work/server.out")/clip.mp4"
echo "  $url ($(stat -c %s "$site/clip.mp4") bytes)"
echo

echo "== tavolin-nm download: starts the job through the installed host and watches it"
HOME="$home" "$nm" download "$url" --dir "$home/Downloads" --title "Test clip"
echo
echo "== the destination folder"
ls -l "$home/Downloads"
placed=$(find "$home/Downloads" -type f -name '*.mp4' | head -n 1)
if [[ -n $placed ]] && cmp -s "$placed" "$site/clip.mp4"; then
  echo "the placed file is byte for byte the served video"
else
  echo "no complete video was placed"
  exit 1
fi
