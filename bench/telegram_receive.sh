#!/usr/bin/env bash
# The streamed Telegram receive: a video sent to the host as the browser sends it, one chunk
# frame at a time with each answer read before the next frame, beside two floors on the same
# bytes: a bare loop that only reads each frame, decodes its chunk and appends it (with the same
# final fsync), and coreutils `base64 -d` into a file. Prints MB/s, the ratios and the host's peak
# resident memory.
#
#   bash bench/telegram_receive.sh [--quick] [--mib N] [--rounds N]     (default: 256 MiB)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=256 rounds=3
while (($#)); do
  case $1 in
    --quick) mib=16; shift ;;
    --mib) mib=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh cmake ninja-build g++ gcc libc6-dev python3 coreutils >&2
{
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_TESTS=OFF >/dev/null &&
    cmake --build build-bench --target tavolin-host
} >&2
origin=$(sed -n 's/^ *"\(chrome-extension:[^"]*\)",$/\1/p' build-bench/generated/allowed_origins.h | head -1)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/tavolin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
gcc -O2 -static -o "$work/runner" bench/telegram_receive/runner.c
gcc -O2 -o "$work/floor" bench/telegram_receive/floor.c
/usr/bin/python3 bench/telegram_receive/measure.py --host "$PWD/build-bench/tavolin-host" \
  --origin "$origin" --runner "$work/runner" --floor "$work/floor" --work "$work" \
  --mib "$mib" --rounds "$rounds"
