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
# Each answers three requests in the same rounds: 250 jobs in the mix the extension sees, from
# workers that made no lock files, and twice 250 running jobs whose workers hold their locks (a
# holder process, hold_locks.py, stands in for the workers for the whole run):
#
#   live workers    their status files are set to now before every round, as a worker rewriting
#                   its status every 500 ms keeps them: younger than the 2 s grace, each reads
#                   "running" without a look at its lock;
#   silent workers  their status files are kept a minute or more old (workers that write
#                   nothing for a while, a slow copy say): every "running" rests on a look at a
#                   held lock.
#
# Before the locks are taken, the hosts answer both once with the locks free: the live workers
# must still read "running" (their fresh status alone says so), the silent ones must all read
# "stopped responding" (so their measured "running" rests on the held locks). With strace, the
# hosts and the floor must make no flock on the live workers' request and one per job on the
# silent workers'.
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
holder=
finish() {
  if [[ -n $holder ]]; then
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$work/bin" "$work/check" "$work/empty" "$work/large" "$work/strace"
here=$root/bench/status_batch

say "making the fixture"
"$python" "$here/fixture.py" "$work"
home=$work/home

say "compiling the runner and the constant-reply hosts"
gcc -O2 -static -o "$work/bin/runner" "$here/runner.c"
# The constant-reply hosts once for each request, each carrying the reply to it.
gcc -O2 -I"$work" -o "$work/bin/floor" "$here/floor.c"
g++ -O2 -I"$work" -o "$work/bin/do-nothing" "$here/do_nothing.cpp"
for set in live silent; do
  gcc -O2 -I"$work/$set" -o "$work/bin/floor-$set" "$here/floor.c"
  g++ -O2 -I"$work/$set" -o "$work/bin/do-nothing-$set" "$here/do_nothing.cpp"
done

origin=chrome-extension://dphkijnmjmgpoicdaaehpioldgnhgemb/
mixed=(
  -- host "$root/build-bench/tavolin-host" "$origin"
  -- host-linked "$root/build-bench-linked/tavolin-host" "$origin"
  -- do-nothing "$work/bin/do-nothing" "$origin"
  -- floor "$work/bin/floor" "$origin"
  -- python "$python" "$here/host.py" "$origin"
)
# A contender named NAME@SET answers the request for the running jobs of the live or the silent
# workers (runner.c).
held=()
for set in live silent; do
  held+=(
    -- "host@$set" "$root/build-bench/tavolin-host" "$origin"
    -- "host-linked@$set" "$root/build-bench-linked/tavolin-host" "$origin"
    -- "do-nothing@$set" "$work/bin/do-nothing-$set" "$origin"
    -- "floor@$set" "$work/bin/floor-$set" "$origin"
    -- "python@$set" "$python" "$here/host.py" "$origin"
  )
done
contenders=("${mixed[@]}" "${held[@]}")
requests=(--request "$work/request.bin" --request@live "$work/live/request.bin"
  --request@silent "$work/silent/request.bin")
expected=(--expect "$work/expected.bin" --expect@live "$work/live/expected.bin"
  --expect@silent "$work/silent/expected.bin")
# Every run gets the same small environment. The mix's running jobs and the silent workers'
# are kept between one and six minutes old, the live workers' set to now before every round.
run() {
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    "$work/bin/runner" --aged "$work/running.list" --aged "$work/silent/status.list" \
    --fresh "$work/live/status.list" "$@"
}

same() {  # same EXPECTED ACTUAL WHAT
  cmp -s "$1" "$2" && return 0
  say "$3"
  "$python" "$here/report.py" diff "$1" "$2" >&2
  exit 1
}

say "checking the replies with the locks free"
mkdir "$work/free"
run --rounds 1 "${requests[@]}" --save-replies "$work/free" --out /dev/null \
  -- host@live "$root/build-bench/tavolin-host" "$origin" \
  -- host@silent "$root/build-bench/tavolin-host" "$origin" \
  -- python@live "$python" "$here/host.py" "$origin" \
  -- python@silent "$python" "$here/host.py" "$origin" >/dev/null
same "$work/live/expected.bin" "$work/free/host@live.reply" \
  "with the locks free, tavolin-host's reply to the live workers (status files just written) \
is not all \"running\":"
same "$work/live/expected.bin" "$work/free/python@live.reply" \
  "with the locks free, the Python host's reply to the live workers is not all \"running\":"
same "$work/silent/expected-free.bin" "$work/free/host@silent.reply" \
  "with the locks free, tavolin-host's reply to the silent workers (status files a minute old) \
is not all \"stopped responding\":"
same "$work/silent/expected-free.bin" "$work/free/python@silent.reply" \
  "with the locks free, the Python host's reply to the silent workers is not all \
\"stopped responding\":"

say "taking the locks of the 500 running jobs"
# The holder reads its standard input until it ends, so it goes with this script even if the
# script is killed before finish runs.
coproc locks { exec "$python" "$here/hold_locks.py" "$work/locks.list"; }
# shellcheck disable=SC2154 # locks_PID is set by coproc
holder=$locks_PID
exec {from_holder}<&"${locks[0]}"  # bash forgets a coproc's descriptors when it ends
ready=
read -r -t 60 ready <&"$from_holder" || true
exec {from_holder}<&-
[[ $ready == ready ]] || { say "the lock holder did not start"; exit 1; }

say "checking the replies"
run --rounds 1 "${requests[@]}" --save-replies "$work/check" --out /dev/null \
  "${contenders[@]}" >/dev/null
for suffix in "" @live @silent; do
  case $suffix in
    @live) of=" to the live workers, whose locks are held" ;;
    @silent) of=" to the silent workers, whose locks are held" ;;
    *) of="" ;;
  esac
  reply=$work/check/host$suffix.reply
  same "$work/${suffix:+${suffix#@}/}expected.bin" "$reply" \
    "tavolin-host's reply$of differs from the one worked out from the fixture's job plan:"
  same "$reply" "$work/check/host-linked$suffix.reply" \
    "the reply$of of tavolin-host with the C++ runtime linked in differs from tavolin-host's:"
  same "$reply" "$work/check/python$suffix.reply" \
    "the Python host's reply$of differs from tavolin-host's:"
  same "$reply" "$work/check/floor$suffix.reply" \
    "the floor's constant reply$of differs from tavolin-host's:"
  same "$reply" "$work/check/do-nothing$suffix.reply" \
    "the do-nothing host's constant reply$of differs from tavolin-host's:"
done

# The runner stops at the first reply that differs and saves it beside its output.
stopped() {
  for reply in "$work"/*.tsv.*.reply; do
    [[ -e $reply ]] || continue
    want=$work/expected.bin
    [[ $reply == *@live.reply ]] && want=$work/live/expected.bin
    [[ $reply == *@silent.reply ]] && want=$work/silent/expected.bin
    "$python" "$here/report.py" diff "$want" "$reply" >&2
  done
  exit 1
}
# The locks must have been held all along.
still_holding() {
  kill -0 "$holder" 2>/dev/null && return 0
  say "the lock holder ended before the measurements did"
  exit 1
}

say "timing $rounds rounds (+$warmup warm-up)"
anon=$(run --rounds "$rounds" --warmup "$warmup" "${requests[@]}" "${expected[@]}" \
  --out "$work/bench.tsv" "${contenders[@]}" |
  awk '$1 == "runner_rss_anon_kib" { print $2 }') || stopped
still_holding

say "start-up and peak memory: a \"{}\" frame and a 1 MiB frame ($memory_runs runs each)"
for request in empty large; do
  run --rounds "$memory_runs" --warmup 1 --request "$work/$request.bin" \
    --save-replies "$work/$request" --out "$work/$request.tsv" "${mixed[@]}" >/dev/null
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
  run --rounds 1 "${requests[@]}" "${expected[@]}" --out "$work/strace.tsv" "${traced[@]}" \
    >/dev/null || stopped
  still_holding
  # Fresh status files are no reason to look at a lock; a minute-old one with a lock file is.
  for name in host host-linked floor python; do
    for set in live:0 silent:250; do
      want=${set#*:} set=${set%:*}
      got=$("$python" "$here/report.py" calls "$work/strace/$name@$set.txt" flock)
      [[ $got == "$want" ]] || {
        say "$name made $got flock calls on the $set workers' request, not $want"
        exit 1
      }
    done
  done
  strace_args=(--strace "$work/strace")
else
  say "strace is not available: no system call counts"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
info="Machine: $(nproc) CPUs ($cpu), Linux $(uname -r), $(gcc -dumpfullversion 2>/dev/null |
  sed 's/^/GCC /'), $("$python" --version). tavolin-host: Release build. Fixture in $(stat -f -c %T "$work"): \
70 running with byte counts (15 asked to cancel), 5 running without counts, 85 done with the \
file in place (8 through a symbolic link), 25 done with the file gone, 25 error, 15 cancelled, \
10 stale running, 15 missing; none has a lock file, and the running ones' status files are kept \
a minute or more old. Request \
$(($(stat -c %s "$work/request.bin") - 4)) bytes, reply $(($(stat -c %s "$work/expected.bin") - 4)) \
bytes. Beside them in the same folder, twice 250 running jobs (240 with byte counts, 10 without) \
whose locks a live process holds, the same statuses under other IDs: the live workers' status \
files set to now before every round, the silent workers' kept a minute or more old; request \
$(($(stat -c %s "$work/live/request.bin") - 4)) bytes, reply \
$(($(stat -c %s "$work/live/expected.bin") - 4)) bytes each."
"$python" "$here/report.py" table "${markdown[@]}" --info "$info" --rounds "$rounds" \
  --bench "$work/bench.tsv" --empty "$work/empty.tsv" --large "$work/large.tsv" \
  --runner-anon "${anon:-?}" "${strace_args[@]}"
