#!/usr/bin/env bash
# The main job end to end: build the host, assemble a package folder with stand-in tools,
# install from it into a throwaway HOME, then send the installed host one request as the
# browser would and show the reply.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tavolin-host

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package="$work/package" home="$work/home"
mkdir -p "$package/tools/amd64" "$home"
cp build/tavolin-host "$package/"
for tool in tools/amd64/ffmpeg tools/amd64/ffprobe; do
  printf '#!/bin/sh\necho "stand-in %s"\n' "${tool##*/}" >"$package/$tool"
done
# The stand-in yt-dlp answers a URL-printing run with the page URL itself, as the real one does
# for a direct video link.
cat >"$package/tools/yt-dlp" <<'EOF'
#!/bin/sh
for argument in "$@"; do last=$argument; done
case " $* " in
  *" --get-url "*) echo "$last" ;;
  *) echo "stand-in yt-dlp" ;;
esac
EOF

echo "== install"
(cd "$package" && HOME="$home" ./tavolin-host install)
app="$home/Library/Application Support/TavolinVideoDownloader"
find "$home" -mindepth 1 | sed "s|^$home/|  ~/|" | sort
echo "Chrome manifest:"
cat "$home/Library/Application Support/Google/Chrome/NativeMessagingHosts/com.tavolin.video_downloader_macos.json"
echo

# A frame: the body's length as 4 little-endian bytes, then the body.
frame() {
  local body=$1 n=${#1}
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))%s" "$body"
}
origin=$(grep -o 'chrome-extension://[a-p]*/' "$home/Library/Application Support/Google/Chrome/NativeMessagingHosts/com.tavolin.video_downloader_macos.json" | head -n 1)
ask() {
  echo "== request from $origin: $1"
  frame "$1" | HOME="$home" "$app/tavolin-host" "$origin" >"$work/reply"
  echo "exit status $?, reply frame of $(head -c 4 "$work/reply" | od -An -tu4 | tr -d ' ') bytes:"
  tail -c +5 "$work/reply"
  echo
}
mkdir -p "$home/Downloads"
ask '{"action":"statusBatch"}'
ask '{"action":"statusBatch","IDs":["0123456789abcdef0123456789abcdef"]}'
ask '{"action":"validateDirectory","Directory":""}'
ask '{"action":"cancel","ID":"0123456789abcdef0123456789abcdef"}'
ask '{"action":"resolve","URL":"https://videos.example.com/clip.mp4"}'
ask '{"action":"resolve","URL":"https://www.youtube.com/watch?v=x"}'
