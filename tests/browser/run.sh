#!/usr/bin/env bash
# End-to-end tests of tavolin-host through Debian's Chromium, headless: a test extension talks to
# a test build of the host through chrome.runtime.sendNativeMessage and connectNative, with the
# real yt-dlp and ffmpeg against videos served on 127.0.0.1.
#
#   bash tests/browser/run.sh                  the checks; exit status 0 only if every one passed
#   bash tests/browser/run.sh --bench [--calls N] [--warmup N]
#                                              statusBatch for 250 jobs through the browser,
#                                              tavolin-host against a do-nothing host
#
# Installs what is missing (Debian packages through scripts/deps.sh, playwright-core through
# npm ci; never a browser download), builds the host and tavolin-nm with the test extension's
# origin first in build-browser/ (BROWSER_BUILD_DIR names another), and runs driver.mjs in a throwaway
# folder that is removed afterwards (KEEP_WORK=1 keeps it). CHROMIUM names another browser
# executable, YT_DLP another yt-dlp than Debian's.
#
# The fault checks plant each fault of an installation the browser can meet (no manifest, a host
# that is not executable, a wrong origin, a host that exits without a reply...) and compare what
# the browser tells the extension with what tavolin-nm doctor says it tells. They run no yt-dlp,
# so they run once: without YT_DLP, the run with Debian's yt-dlp (scripts/test.sh runs this
# script again with the current one). FAULTS=1 or FAULTS=0 decides otherwise.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

bench=()
case ${1:-} in
  --bench) bench=("$@") ;;
  '') ;;
  *) echo "usage: bash tests/browser/run.sh [--bench [--calls N] [--warmup N]]" >&2; exit 2 ;;
esac
say() { echo "browser: $*" >&2; }

# Debian packages. Node from another source may already bring npm, which Debian's npm package
# conflicts with: ask for nodejs and npm only when their commands are missing.
packages=(chromium python3 yt-dlp ffmpeg cmake ninja-build g++ libgtest-dev)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
bash scripts/deps.sh "${packages[@]}" >&2
chromium=${CHROMIUM:-/usr/bin/chromium}
[[ -x $chromium ]] || { say "no browser at $chromium"; exit 2; }

(cd "$here" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# The extension's ID: the first 32 hex digits of SHA-256 over its public key, 0-9a-f as a-p.
# The manifest holds the public half only (openssl genrsa 2048 | openssl rsa -pubout -outform
# DER | base64 -w0); the private half was deleted, as an unpacked extension needs none.
ext_id=$(node -p "require(process.argv[1]).key" "$here/ext/manifest.json" | base64 -d |
  sha256sum | head -c 32 | tr '0-9a-f' 'a-p')
# Ours first, then two others, as the build requires three.
origins=("chrome-extension://$ext_id/" chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemb/
         chrome-extension://edjooojimjgmcaaakkiicpolilhhojke/)

build=${BROWSER_BUILD_DIR:-build-browser}
[[ $build == /* ]] || build=$root/$build
faults=${FAULTS:-$([[ -n ${YT_DLP:-} ]] && echo 0 || echo 1)}
say "building tavolin-host-fakes, tavolin-host, tavolin-nm and url-verdict for $ext_id ($build, Release)"
if ! build_log=$(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
                   "-DTAVOLIN_ALLOWED_ORIGINS=$(IFS=';'; echo "${origins[*]}")" 2>&1 &&
                 cmake --build "$build" -j 2 --target tavolin-host-fakes tavolin-host tavolin-nm url-verdict 2>&1); then
  echo "$build_log" >&2
  say "the build failed"
  exit 2
fi
version=$(sed -n 's/.*hostVersion = "\(.*\)";.*/\1/p' "$build/generated/base/version.h")

work=$(mktemp -d /tmp/tavolin-browser.XXXXXX)
# Last resort should the driver itself have failed: any process that still names the
# throwaway folder in its command line or environment is ended by its process ID.
# shellcheck disable=SC2317  # shellcheck 0.9 takes a function that only the trap calls as unreachable
cleanup() {
  local proc pid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    ((pid != $$)) || continue
    if grep -qsF "$work" "$proc/cmdline" "$proc/environ"; then
      say "ending leftover process $pid: $(tr '\0' ' ' < "$proc/cmdline" | cut -c1-100)"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  if [[ ${KEEP_WORK:-0} == 1 ]]; then say "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export WORK=$work EXT_DIR=$here/ext EXT_ID=$ext_id ORIGINS="${origins[*]}" PW_DIR=$here \
  CHROMIUM=$chromium SOURCE_DIR=$root HOST=$build/tavolin-host-fakes HOST_VERSION=$version \
  URL_VERDICT=$build/url-verdict INSTALL_HOST=$build/tavolin-host NM=$build/tavolin-nm \
  FAULTS=$faults
if ((${#bench[@]})); then
  # The 250-job fixture and the do-nothing host of bench/status_batch.sh.
  mkdir "$work/fixture"
  /usr/bin/python3 bench/status_batch/fixture.py "$work/fixture"
  g++ -O2 -I"$work/fixture" -o "$work/do-nothing" bench/status_batch/do_nothing.cpp
  export FIXTURE=$work/fixture BENCH_HOST=$build/tavolin-host DO_NOTHING=$work/do-nothing
fi
# The driver stops the browser and everything the hosts started; a signal to this script is
# passed on to it, and its clean-up is waited for.
node "$here/driver.mjs" "${bench[@]}" &
driver=$!
trap 'kill -TERM "$driver" 2>/dev/null || true' INT TERM
status=0
wait "$driver" || status=$?
while kill -0 "$driver" 2>/dev/null; do wait "$driver" || status=$?; done
exit "$status"
