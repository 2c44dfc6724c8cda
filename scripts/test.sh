#!/usr/bin/env bash
# Runs every test: the unit and end-to-end suites (GCC), the browser suite (Chromium), quick runs of the whole-process
# statusBatch benchmark (which checks its replies) and of the worker benchmark, the same suites
# under AddressSanitizer and UndefinedBehaviorSanitizer (Clang), a warning-free product build
# with Clang and libc++, and a bounded fuzzing run of the decoders on the committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== GCC build (Release: the strictest for warnings) and tests"
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_WERROR=ON \
  -DTAVOLIN_PACKAGE_YTDLP=/usr/bin/yt-dlp -DTAVOLIN_PACKAGE_FFMPEG=/usr/bin/ffmpeg \
  -DTAVOLIN_PACKAGE_FFPROBE=/usr/bin/ffprobe \
  -DTAVOLIN_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== Through a real browser: Chromium headless, a test extension and the host"
bash tests/browser/run.sh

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
cmake -S . -B build-libcxx -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" -DTAVOLIN_TESTS=OFF -DTAVOLIN_WERROR=ON >/dev/null
cmake --build build-libcxx -j "$jobs"

echo "== Clang with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DTAVOLIN_SANITIZE=ON -DTAVOLIN_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== Fuzzing the frame reader and decoders for ${fuzz_seconds}s"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTAVOLIN_TESTS=OFF \
  -DTAVOLIN_FUZZ=ON -DTAVOLIN_SANITIZE=ON >/dev/null
cmake --build build-fuzz --target fuzz-frame -j "$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/frame/* "$work/"
build-fuzz/fuzz-frame "$work" -max_total_time="$fuzz_seconds" -max_len=65536 \
  -rss_limit_mb=1024 -malloc_limit_mb=32 -timeout=10 -print_final_stats=1 2>&1 | tail -n 15
echo "fuzzing: no crash, hang or oversized allocation"
