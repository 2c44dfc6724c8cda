#!/usr/bin/env bash
# The download worker's own cost: CPU time and peak resident memory of one worker process over a
# download whose stand-in downloader prints 1,000 progress lines a second, without the stand-in's
# own share, beside a floor that only reads the same output.
#
#   bash bench/worker.sh [--seconds N] [--markdown]     (default: a one-minute download)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60 markdown=()
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --markdown) markdown=(--markdown); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh cmake ninja-build g++ gcc libc6-dev python3 >&2
{
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_TESTS=OFF >/dev/null &&
    cmake --build build-bench --target tavolin-host
} >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/fake-yt-dlp" bench/worker/fake_ytdlp.c
gcc -O2 -o "$work/floor-reader" bench/worker/floor_reader.c
gcc -O2 -static -o "$work/launch" bench/worker/launch.c
/usr/bin/python3 bench/worker/measure.py --host "$PWD/build-bench/tavolin-host" \
  --fake "$work/fake-yt-dlp" --floor "$work/floor-reader" --launch "$work/launch" \
  --work "$work" --seconds "$seconds" \
  "${markdown[@]}"
