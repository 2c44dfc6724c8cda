#!/usr/bin/env bash
# Runs every test: the workflow linter and shellcheck over every shell script (tests/lint/run.sh),
# the unit and end-to-end suites (GCC; with them the URL policy against Node's WHATWG URL parser,
# and the real-tool tests with Debian's yt-dlp and with the current one, which
# scripts/current_yt_dlp.sh fetches first), the browser suite (Chromium) with each yt-dlp, quick
# runs of the whole-process statusBatch benchmark (which checks its replies) and of the worker
# benchmark, the same suites under AddressSanitizer and UndefinedBehaviorSanitizer (Clang), a
# warning-free product build with Clang and libc++, the macOS cross build and its checks
# (scripts/build-mac.sh), and a bounded fuzzing run of the decoders on the committed corpus. The
# builds are CMakePresets.json's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== Workflow linter and shellcheck"
bash tests/lint/run.sh

echo "== The current yt-dlp, beside Debian's, for the tests with the real tools"
# A fetch that fails ends the run here: the real-tool tests must run with both versions.
current_yt_dlp=$(bash scripts/current_yt_dlp.sh | tail -n 1)
echo "yt-dlp: Debian's $(/usr/bin/yt-dlp --version), current $("$current_yt_dlp" --version)"

echo "== GCC build (Release: the strictest for warnings) and tests, the real-tool ones with both"
cmake --preset release "-DTAVOLIN_CURRENT_YT_DLP=$current_yt_dlp" >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== Through a real browser: Chromium headless, a test extension and the host, with each yt-dlp"
bash tests/browser/run.sh
YT_DLP=$current_yt_dlp bash tests/browser/run.sh

echo "== Whole-process statusBatch benchmark, quick: every reply checked, no timing asserted"
bash bench/status_batch.sh --quick >/dev/null
echo "== Worker benchmark, quick: the worker must finish its job"
bash bench/worker.sh --seconds 3 >/dev/null
echo "== Streamed Telegram receive benchmark, quick: every output compared with the video"
bash bench/telegram_receive.sh --quick --rounds 1 >/dev/null

echo "== Configuring with malformed origins is refused"
for origins in "chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemb/" \
  "a;b;c" "chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemz/;chrome-extension://edjooojimjgmcaaakkiicpolilhhojke/;chrome-extension://eidhgmjlfoomfllplabeegcpgiecogml/"; do
  dir=$(mktemp -d)
  if cmake -S . -B "$dir" -G Ninja -DTAVOLIN_TESTS=OFF "-DTAVOLIN_ALLOWED_ORIGINS=$origins" >/dev/null 2>&1; then
    echo "accepted malformed origins: $origins"; exit 1
  fi
  rm -rf "$dir"
done

echo "== Clang with libc++: product build"
cmake --preset libcxx >/dev/null
cmake --build --preset libcxx -j "$jobs"

echo "== Clang with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan "-DTAVOLIN_CURRENT_YT_DLP=$current_yt_dlp" >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== macOS: universal programs for macOS 12.0, the availability and warnings passes, every test program and the Mac ZIP, each Mach-O file checked"
bash scripts/build-mac.sh
bash scripts/mac/build_mac_test.sh
python3 scripts/mac/check_macho_test.py
echo "== The release scripts: the tools lock and its fetch, the installer package's postinstall"
python3 tests/release/release_scripts_test.py

echo "== Fuzzing each decoder on its corpus, ${fuzz_seconds}s in all"
FUZZ_SECONDS=$fuzz_seconds bash scripts/fuzz.sh
