#!/usr/bin/env bash
# Whole-process benchmark of one "statusBatch" request for 250 jobs, as the browser makes it:
# a new host process per request, a frame in on stdin, a frame out on stdout. Four contenders
# run side by side, interleaved round by round:
#
#   tavolin-host         the product (Release build in build-bench/)
#   do-nothing C++ host  reads the frame with iostream, writes a constant reply: C++ start-up
#   file-work floor (C)  only the opens, reads and stats the answer needs, then a constant reply
#   Python host (json)   the same answer from python3 and its standard json module
#
# Every reply of every run must equal tavolin-host's, which must equal the reply worked out
# from the fixture's job plan. Also reports start-up time and peak memory for an empty request,
# peak memory for a 1 MiB one and, with strace, the system calls of one run of each.
#
#   bash bench/status_batch.sh [--rounds N] [--quick] [--markdown]
#
# --rounds N   rounds to record (default 200); --quick is --rounds 20 with fewer memory runs,
#              for a smoke check. --markdown prints the tables as Markdown.
# Progress goes to stderr, the tables to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=200 warmup=3 memory_runs=21 markdown=()
while (($#)); do
  case $1 in
    --rounds)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "--rounds needs a positive number" >&2; exit 2; }
      rounds=$2
      shift 2
      ;;
    --quick) rounds=20 warmup=1 memory_runs=5; shift ;;
    --markdown) markdown=(--markdown); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
say() { echo "status_batch: $*" >&2; }

# Debian packages: only what is missing, with one update.
bash scripts/deps.sh cmake ninja-build g++ gcc libc6-dev python3 strace >&2
# The distribution's interpreter, not whatever wrapper comes first on PATH.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)
strace=$(command -v strace || true)

say "building tavolin-host (build-bench, Release)"
{
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_TESTS=OFF >/dev/null &&
    cmake --build build-bench --target tavolin-host
} >&2
# The same product with libstdc++ and libgcc linked into the executable: for measurement only.
# It shows how much of tavolin-host's time is the dynamic loader relocating the C++ runtime,
# a cost of this Linux machine (macOS keeps its C++ runtime in the prelinked shared cache).
say "building tavolin-host with the C++ runtime linked in (build-bench-linked, Release)"
{
  cmake -S . -B build-bench-linked -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOLIN_TESTS=OFF \
    "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc" >/dev/null &&
    cmake --build build-bench-linked --target tavolin-host
} >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/check" "$work/empty" "$work/large" "$work/strace"
here=$root/bench/status_batch

say "making the fixture"
"$python" "$here/fixture.py" "$work"
home=$work/home

say "compiling the runner and the constant-reply hosts"
gcc -O2 -static -o "$work/bin/runner" "$here/runner.c"
gcc -O2 -I"$work" -o "$work/bin/floor" "$here/floor.c"
g++ -O2 -I"$work" -o "$work/bin/do-nothing" "$here/do_nothing.cpp"

origin=chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemb/
contenders=(
  -- host "$root/build-bench/tavolin-host" "$origin"
  -- host-linked "$root/build-bench-linked/tavolin-host" "$origin"
  -- do-nothing "$work/bin/do-nothing" "$origin"
  -- floor "$work/bin/floor" "$origin"
  -- python "$python" "$here/host.py" "$origin"
)
# Every run gets the same small environment.
run() {
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$work/bin/runner" --fresh "$work/fresh.list" "$@"
}

same() {  # same EXPECTED ACTUAL WHAT
  cmp -s "$1" "$2" && return 0
  say "$3"
  "$python" "$here/report.py" diff "$1" "$2" >&2
  exit 1
}

say "checking the replies"
run --rounds 1 --request "$work/request.bin" --save-replies "$work/check" --out /dev/null \
  "${contenders[@]}" >/dev/null
same "$work/expected.bin" "$work/check/host.reply" \
  "tavolin-host's reply differs from the one worked out from the fixture's job plan:"
same "$work/check/host.reply" "$work/check/host-linked.reply" \
  "the reply of tavolin-host with the C++ runtime linked in differs from tavolin-host's:"
same "$work/check/host.reply" "$work/check/python.reply" \
  "the Python host's reply differs from tavolin-host's:"
same "$work/check/host.reply" "$work/check/floor.reply" \
  "the floor's constant reply differs from tavolin-host's:"
same "$work/check/host.reply" "$work/check/do-nothing.reply" \
  "the do-nothing host's constant reply differs from tavolin-host's:"

# The runner stops at the first reply that differs and saves it beside its output.
stopped() {
  for reply in "$work"/*.tsv.*.reply; do
    [[ -e $reply ]] && "$python" "$here/report.py" diff "$work/expected.bin" "$reply" >&2
  done
  exit 1
}

say "timing $rounds rounds (+$warmup warm-up)"
anon=$(run --rounds "$rounds" --warmup "$warmup" --request "$work/request.bin" \
  --expect "$work/expected.bin" --out "$work/bench.tsv" "${contenders[@]}" |
  awk '$1 == "runner_rss_anon_kib" { print $2 }') || stopped

say "start-up and peak memory: a \"{}\" frame and a 1 MiB frame ($memory_runs runs each)"
for request in empty large; do
  run --rounds "$memory_runs" --warmup 1 --request "$work/$request.bin" \
    --save-replies "$work/$request" --out "$work/$request.tsv" "${contenders[@]}" >/dev/null
  same "$work/$request/host.reply" "$work/$request/python.reply" \
    "the Python host's reply to the $request request differs from tavolin-host's:"
  for constant in floor do-nothing; do
    same "$work/expected.bin" "$work/$request/$constant.reply" \
      "the $constant host's reply to the $request request is not its constant:"
  done
done

strace_args=()
if [[ -n $strace ]]; then
  say "counting system calls of one run each"
  traced=()
  set -- "${contenders[@]}"
  while (($#)); do
    traced+=(-- "$2" "$strace" -f -c -o "$work/strace/$2.txt")
    shift 2
    while (($#)) && [[ $1 != -- ]]; do traced+=("$1"); shift; done
  done
  run --rounds 1 --request "$work/request.bin" --expect "$work/expected.bin" \
    --out "$work/strace.tsv" "${traced[@]}" >/dev/null || stopped
  strace_args=(--strace "$work/strace")
else
  say "strace is not available: no system call counts"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
info="Machine: $(nproc) CPUs ($cpu), Linux $(uname -r), $(gcc -dumpfullversion 2>/dev/null |
  sed 's/^/GCC /'), $("$python" --version). tavolin-host: Release build. Fixture in $(stat -f -c %T "$work"): \
70 running with byte counts (15 asked to cancel), 5 running without counts, 85 done with the \
file in place (8 through a symbolic link), 25 done with the file gone, 25 error, 15 cancelled, \
10 stale running, 15 missing. Request $(($(stat -c %s "$work/request.bin") - 4)) bytes, reply \
$(($(stat -c %s "$work/expected.bin") - 4)) bytes."
"$python" "$here/report.py" table "${markdown[@]}" --info "$info" --rounds "$rounds" \
  --bench "$work/bench.tsv" --empty "$work/empty.tsv" --large "$work/large.tsv" \
  --runner-anon "${anon:-?}" "${strace_args[@]}"
