#!/usr/bin/env bash
# Every benchmark in one run, then their goals side by side: statusBatch for 250 jobs (one
# process per request, against a file-work floor and a do-nothing C++ host), the download worker
# (against a floor reader), the streamed Telegram receive (against a bare loop and base64 -d),
# and the browser's own view of statusBatch through chrome.runtime.sendNativeMessage (the host
# against the do-nothing host in the same browser).
#
#   bash bench/all.sh [--quick] [--markdown]
#
# --quick shortens every benchmark to a smoke run; the figures then mean little.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 markdown=()
while (($#)); do
  case $1 in
    --quick) quick=1; shift ;;
    --markdown) markdown=(--markdown); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export TAVOLIN_BENCH_SUMMARY=$summary
section() { printf '\n== %s\n\n' "$1"; }

if ((quick)); then
  status_args=(--quick) worker_args=(--seconds 3) receive_args=(--quick --rounds 1)
  browser_args=(--calls 5)
else
  status_args=() worker_args=() receive_args=(--rounds 5) browser_args=()
fi

section "statusBatch for 250 jobs, one host process per request"
bash bench/status_batch.sh "${status_args[@]}" "${markdown[@]}"
section "The download worker"
bash bench/worker.sh "${worker_args[@]}" "${markdown[@]}"
section "The streamed Telegram receive"
bash bench/telegram_receive.sh "${receive_args[@]}"
section "statusBatch as the browser sees it"
bash tests/browser/run.sh --bench "${browser_args[@]}"

section "Goals"
/usr/bin/python3 bench/summary.py "$summary" "${markdown[@]}"
