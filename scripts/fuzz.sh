#!/usr/bin/env bash
# Fuzzes every decoder, each libFuzzer target from its committed seed corpus (fuzz/corpus/<name>)
# for a share of FUZZ_SECONDS (default 60) in all, two targets at a time, one per core. Prints
# the inputs each target ran and fails when any of them crashes, runs out of memory, allocates
# too much at once or hangs; the input that did it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
lanes=2

# Each target with the longest input it is given: a frame and a worker request have room for
# several frames or values, a status file and a URL stay far below their bounds, an output line
# runs past the bytes the worker keeps of it, and a property list has room for a few hundred
# keys and deep nesting, an error output runs past the tail it is kept in, and a title runs far
# past the 45 code points that are kept of it.
targets=(
  "frame 65536"
  "status 16384"
  "telegram-chunk 65536"
  "url 4096"
  "progress-line 8192"
  "worker-request 65536"
  "plist 16384"
  "failure-log 8192"
  "title 1024"
)
share=$((seconds * lanes / ${#targets[@]}))
((share >= 1)) || share=1

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"

run_target() {
  local name=$1 max_len=$2 rc=0
  mkdir "$work/$name"
  cp "fuzz/corpus/$name"/* "$work/$name/"
  "build-fuzz/fuzz-$name" "$work/$name" -max_total_time="$share" -max_len="$max_len" \
    -rss_limit_mb=1024 -malloc_limit_mb=32 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$name.rc"
}

echo "fuzzing ${#targets[@]} targets for ${share}s each, $lanes at a time"
for target in "${targets[@]}"; do
  # shellcheck disable=SC2086 # name and length
  run_target $target &
  while (($(jobs -rp | wc -l) >= lanes)); do wait -n || true; done
done
wait

failed=0
total=0
for target in "${targets[@]}"; do
  name=${target%% *}
  rc=$(cat "$work/$name.rc")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  if [[ $rc != 0 || -z $runs ]]; then
    echo "fuzz-$name: FAILED (exit $rc)"
    grep -v '^#' "$work/$name.log" | tail -n 40
    failed=1
    continue
  fi
  total=$((total + runs))
  printf 'fuzz-%-15s %9d inputs in %ss, %6d/s\n' "$name" "$runs" "$share" $((runs / share))
done
((failed == 0)) || exit 1
echo "fuzzing: $total inputs, no crash, hang or oversized allocation"
