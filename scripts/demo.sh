#!/usr/bin/env bash
# The main job end to end: build the host, assemble a package folder with Debian's yt-dlp, ffmpeg
# and ffprobe, install from it into a throwaway HOME, serve a generated video on 127.0.0.1, ask
# the installed host to download it as the browser would, follow the job with statusBatch until
# it ends, and show the placed file.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tavolin-host

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
package="$work/package" home="$work/home" site="$work/site"
mkdir -p "$package/tools/amd64" "$home/Downloads" "$site"
cp build/tavolin-host "$package/"
cp /usr/bin/yt-dlp "$package/tools/yt-dlp"
cp /usr/bin/ffmpeg /usr/bin/ffprobe "$package/tools/amd64/"

echo "== install"
(cd "$package" && HOME="$home" ./tavolin-host install)
app="$home/Library/Application Support/TavolinVideoDownloader"
find "$home" -mindepth 1 | sed "s|^$home/|  ~/|" | sort
manifest="$home/Library/Application Support/Google/Chrome/NativeMessagingHosts/com.tavolin.video_downloader_macos.json"
echo "Chrome manifest:"
cat "$manifest"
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

# A frame: the body's length as 4 little-endian bytes, then the body.
frame() {
  local body=$1 n=${#1}
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))%s" "$body"
}
origin=$(grep -o 'chrome-extension://[a-p]*/' "$manifest" | head -n 1)
ask() {  # ask BODY: the reply body in $reply
  frame "$1" | HOME="$home" "$app/tavolin-host" "$origin" >"$work/reply"
  reply=$(tail -c +5 "$work/reply")
}

echo "== request from $origin"
body="{\"action\":\"download\",\"URL\":\"$url\",\"Directory\":\"$home/Downloads\",\"Title\":\"Test clip\"}"
echo "  $body"
ask "$body"
echo "  reply: $reply"
id=$(sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p' <<<"$reply")
[[ -n $id ]] || exit 1

echo "== following the job with statusBatch"
for _ in $(seq 300); do
  ask "{\"action\":\"statusBatch\",\"IDs\":[\"$id\"]}"
  echo "  $reply"
  grep -q '"state":"running"' <<<"$reply" || break
  sleep 0.5
done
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
