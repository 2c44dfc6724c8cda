#!/usr/bin/env bash
# Runs each signed program of the release on this Mac before anything is published, in each of
# its slices (arch -x86_64, which needs Rosetta on Apple Silicon, and arch -arm64):
#
#   - tavolin-nm sends "statusBatch" to tavolin-host: both start, and the host answers with the
#     project's version;
#   - yt-dlp --version, ffmpeg -version and ffprobe -version, each the version the lock pins;
#   - ffmpeg -hide_banner -encoders lists h264_videotoolbox;
#   - ffmpeg recodes sample-vp9-opus.webm (beside this script: 1 s of VP9 and Opus made by
#     Debian 12's ffmpeg 5.1 from its test sources) to MP4 with h264_videotoolbox and AAC, as
#     downloads that are not MP4 are, and ffprobe finds H.264 and AAC in the result;
# and once, natively, yt-dlp downloads that WebM from a server on 127.0.0.1 and recodes it with
# the arguments the download worker gives it (src/download/worker_command.cpp).
#
#   try_programs.sh PROGRAMS
#
# macOS only; installs Rosetta on Apple Silicon where it is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$here/lib.sh"
(($# == 1)) || release_fail "usage: try_programs.sh PROGRAMS"
programs=$(cd "$1" && pwd)
version=$(release_version)
read_lock "$release_root/package/tools.lock"
pinned() { echo "${lock_versions[$(lock_index "$1")]}"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavolin-try.XXXXXX")
server=
cleanup() {
  [[ -z $server ]] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ $(uname -m) == arm64 ]] && ! arch -x86_64 /usr/bin/true 2>/dev/null; then
  echo "try: installing Rosetta to run the x86_64 slices"
  sudo softwareupdate --install-rosetta --agree-to-license
fi

# Runs a program in one slice, with its output in $work/out; fails naming it.
run_in() {
  local arch=$1
  shift
  if ! arch "-$arch" "$@" >"$work/out" 2>&1; then
    cat "$work/out" >&2
    release_fail "($arch) failed: $*"
  fi
}
expect_in_output() {
  grep -qF -- "$1" "$work/out" || {
    cat "$work/out" >&2
    release_fail "expected \"$1\" in what $2 printed (above)"
  }
}

for arch in x86_64 arm64; do
  echo "try: the $arch slices"
  run_in "$arch" "$programs/tavolin-nm" --host "/usr/bin/arch -$arch '$programs/tavolin-host'" \
    send '{"action":"statusBatch"}'
  expect_in_output "\"version\": \"$version\"" "tavolin-nm send statusBatch ($arch)"
  echo "try: ($arch) tavolin-host answered statusBatch with version $version"
  run_in "$arch" "$programs/yt-dlp" --version
  expect_in_output "$(pinned yt-dlp)" "yt-dlp --version ($arch)"
  for tool in ffmpeg ffprobe; do
    run_in "$arch" "$programs/$tool" -version
    expect_in_output "$tool version $(pinned "$tool-$arch")" "$tool -version ($arch)"
    head -n 1 "$work/out"
  done
  run_in "$arch" "$programs/ffmpeg" -hide_banner -encoders
  expect_in_output " h264_videotoolbox " "ffmpeg -encoders ($arch)"

  recoded=$work/recoded-$arch.mp4
  run_in "$arch" "$programs/ffmpeg" -hide_banner -nostdin -i "$here/sample-vp9-opus.webm" \
    -c:v h264_videotoolbox -allow_sw 1 -c:a aac "$recoded"
  run_in "$arch" "$programs/ffprobe" -hide_banner -loglevel error -show_entries \
    stream=codec_name -of csv=p=0 "$recoded"
  [[ $(tr '\n' ' ' <"$work/out") == "h264 aac " ]] ||
    release_fail "($arch) the recoded file holds $(tr '\n' ' ' <"$work/out"), not H.264 and AAC"
  echo "try: ($arch) recoded the WebM to H.264 and AAC with h264_videotoolbox"
done

# The worker's way: yt-dlp fetches the WebM over HTTP and has ffmpeg recode it.
mkdir -p "$work/site" "$work/download"
cp "$here/sample-vp9-opus.webm" "$work/site/video.webm"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  curl --silent --fail --output /dev/null "http://127.0.0.1:$port/video.webm" && break
  sleep 0.1
done
(cd "$work/download" && "$programs/yt-dlp" --ignore-config --no-cache-dir --ffmpeg-location "$programs" \
  --newline --output "video.%(ext)s" --merge-output-format mp4/webm/mkv --recode-video mp4 \
  --postprocessor-args "VideoConvertor+ffmpeg_o:-c:v h264_videotoolbox -allow_sw 1 -c:a aac" \
  -- "http://127.0.0.1:$port/video.webm") || release_fail "yt-dlp could not download and recode"
"$programs/ffprobe" -hide_banner -loglevel error -show_entries stream=codec_name -of csv=p=0 \
  "$work/download/video.mp4" >"$work/out" || release_fail "yt-dlp left no video.mp4"
[[ $(tr '\n' ' ' <"$work/out") == "h264 aac " ]] ||
  release_fail "yt-dlp's video.mp4 holds $(tr '\n' ' ' <"$work/out"), not H.264 and AAC"
echo "try: yt-dlp downloaded the WebM from 127.0.0.1 and ffmpeg recoded it to H.264 and AAC"
