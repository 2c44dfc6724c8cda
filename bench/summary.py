"""The goals of every benchmark on one table. Each benchmark records its headline figures with
record(); when TAVOLIN_BENCH_SUMMARY names a file they are appended there (bench/all.sh sets it),
and `python3 bench/summary.py FILE [--markdown]` prints them side by side."""

import json
import os
import sys


def record(benchmark: str, measure: str, value: str, goal: str = "", met=None) -> None:
    path = os.environ.get("TAVOLIN_BENCH_SUMMARY")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps({"benchmark": benchmark, "measure": measure, "value": value,
                            "goal": goal, "met": met}) + "\n")


def main() -> None:
    path = sys.argv[1]
    markdown = "--markdown" in sys.argv[2:]
    with open(path, encoding="utf-8") as f:
        rows = [json.loads(line) for line in f if line.strip()]
    header = ["benchmark", "measure", "value", "goal", "met"]
    cells = [[r["benchmark"], r["measure"], r["value"], r["goal"] or "–",
              "–" if r["met"] is None else ("yes" if r["met"] else "no")] for r in rows]
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" for _ in header) + "|")
        for row in cells:
            print("| " + " | ".join(row) + " |")
        return
    widths = [max(len(str(c)) for c in column) for column in zip(header, *cells)]
    line = lambda row: "  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip()
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for row in cells:
        print(line(row))


if __name__ == "__main__":
    main()
