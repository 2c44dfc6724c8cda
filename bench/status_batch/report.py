#!/usr/bin/python3
"""Tables for status_batch.sh, as plain text or Markdown, and a reply comparison.

  report.py table [--markdown] --info TEXT --rounds N --bench TSV --empty TSV --large TSV
                  --runner-anon KB [--strace DIR] [--reply-bytes N]
  report.py diff EXPECTED ACTUAL     which job statuses differ between two reply frames
  report.py calls STRACE SYSCALL     how many calls of SYSCALL an strace -c summary counts
"""

import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import summary  # noqa: E402  (bench/summary.py)

CONTENDERS = [
    ("host", "tavolin-host"),
    ("host-linked", "tavolin-host, C++ runtime linked in"),
    ("do-nothing", "do-nothing C++ host"),
    ("floor", "file-work floor (C)"),
    ("python", "Python host (json)"),
]
NAMES = dict(CONTENDERS)
# The contenders named NAME@SET answered the request for 250 running jobs whose locks are held,
# in the same rounds as the others answered the mixed one: the suffix, the set's name in the
# summary, its name in the text, and how it was kept.
HELD = [
    ("@live", "live workers", "the live workers",
     "250 running jobs whose workers hold their locks and keep their status files fresh (set to "
     "now before every round, as a worker rewriting its status every 500 ms keeps them): each "
     "reads \"running\" without a look at its lock"),
    ("@silent", "silent workers", "the silent workers",
     "250 running jobs whose workers hold their locks but have not written their status for a "
     "minute or more (kept between one and six minutes old): each \"running\" rests on a look "
     "at its held lock"),
]


def load(path):
    """name -> list of (wall ns, cpu ns, maxrss KiB)"""
    runs = {}
    with open(path) as f:
        for line in f:
            _, name, wall, cpu, _, _, rss, _ = line.rstrip("\n").split("\t")
            runs.setdefault(name, []).append((int(wall), int(cpu), int(rss)))
    return runs


def spread(values):
    """median, p10, p90 (linear interpolation between order statistics)"""
    if len(values) == 1:
        return values[0], values[0], values[0]
    deciles = statistics.quantiles(values, n=10, method="inclusive")
    return statistics.median(values), deciles[0], deciles[8]


def ms(ns):
    return "%.2f" % (ns / 1e6)


def mib(kib):
    return "%.2f MiB" % (kib / 1024)


class Out:
    def __init__(self, markdown):
        self.markdown = markdown

    def heading(self, text):
        print(("### " + text) if self.markdown else text)
        print()

    def text(self, text):
        print(text)
        print()

    def table(self, header, rows, align):
        """align: one of "l"/"r" per column"""
        if self.markdown:
            print("| " + " | ".join(header) + " |")
            print("|" + "|".join("---:" if a == "r" else "---" for a in align) + "|")
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]

            def line(row):
                cells = [str(c).rjust(w) if a == "r" else str(c).ljust(w)
                         for c, w, a in zip(row, widths, align)]
                return "  ".join(cells).rstrip()

            print(line(header))
            print("  ".join("-" * w for w in widths))
            for row in rows:
                print(line(row))
        print()


def parse_strace(path):
    """syscall -> (calls, errors) from an strace -c summary"""
    table = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 5 or not parts[0][0].isdigit() or parts[-1] == "total":
                continue
            try:
                calls = int(parts[3])
                errors = int(parts[4]) if len(parts) == 6 else 0
            except ValueError:
                continue
            table[parts[-1]] = (calls, errors)
    return table


def table_command(args):
    opts = {}
    markdown = False
    i = 0
    while i < len(args):
        if args[i] == "--markdown":
            markdown = True
            i += 1
        else:
            opts[args[i].lstrip("-")] = args[i + 1]
            i += 2
    out = Out(markdown)
    bench = load(opts["bench"])
    empty, large = load(opts["empty"]), load(opts["large"])
    rounds = int(opts["rounds"])
    present = [key for key, _ in CONTENDERS if key in bench]

    out.heading("statusBatch of 250 job IDs: one whole process per request")
    out.text(opts["info"])

    out.text("%d rounds; each round runs every contender once on each of the three requests, "
             "the order rotating by one place a round. Wall: fork to reaped, with the request "
             "written and the reply read through pipes. CPU: the child's user + system time "
             "(wait4; the sum is the scheduler's exact run time, the split between the two is "
             "not, so it is not shown). Every reply was checked byte for byte against "
             "tavolin-host's." % rounds)
    out.text("250 jobs in the mix the extension sees:")
    medians = timing_tables(out, bench, present, "")
    if "host" in medians and "floor" in medians:
        ratio = medians["host"][0] / medians["floor"][0]
        summary.record("statusBatch, 250 jobs", "host / file-work floor, wall", "%.2f" % ratio,
                       "at most 1.20", ratio <= 1.2)
    if "host" in medians and "do-nothing" in medians:
        summary.record("statusBatch, 250 jobs", "host / do-nothing C++ host, wall",
                       "%.2f" % (medians["host"][0] / medians["do-nothing"][0]))

    held = {}
    for suffix, short, text, what in HELD:
        if not any(key + suffix in bench for key in present):
            continue
        out.text(what[0].upper() + what[1:] + ", in the same rounds:")
        held[suffix] = timing_tables(out, bench, present, suffix)
    for suffix, short, text, what in HELD:
        times = held.get(suffix, {})
        benchmark = "statusBatch, 250 running, locks held, " + short
        if "host" in times and "floor" in times:
            summary.record(benchmark, "host / file-work floor, wall",
                           "%.2f" % (times["host"][0] / times["floor"][0]))
        rows = []
        for key in present:
            if key in medians and key in times:
                rows.append([NAMES[key], ms(medians[key][0]), ms(times[key][0]),
                             "%.2f" % (times[key][0] / medians[key][0]),
                             "%.2f" % (times[key][1] / medians[key][1]),
                             "%+.2f" % ((times[key][0] - medians[key][0]) / 1e6)])
        if rows:
            out.text("%s against the mix, each contender's medians of the same rounds:"
                     % (text[0].upper() + text[1:]))
            out.table(["contender", "the mix, wall ms", short + ", wall ms",
                       short + " / mix, wall", "CPU", "wall ms added"], rows, "lrrrrr")
        if "host" in medians and "host" in times:
            ratio = times["host"][0] / medians["host"][0]
            value = "%.2f" % ratio
            if "floor" in medians and "floor" in times:
                value += " (file-work floor: %.2f)" % (times["floor"][0] / medians["floor"][0])
            # The goal is for the live workers: the case every running download is in.
            goal = ("at most 1.10", ratio <= 1.1) if suffix == "@live" else ("", None)
            summary.record(benchmark, "host, %s / host, the mix, wall" % short, value, *goal)

    rows = []
    for key in present:
        if key in empty:
            w = spread([r[0] for r in empty[key]])
            c = spread([r[1] for r in empty[key]])
            rows.append([NAMES[key], ms(w[0]), "%s–%s" % (ms(w[1]), ms(w[2])), ms(c[0]),
                         "%s–%s" % (ms(c[1]), ms(c[2]))])
    out.text("Start-up alone: the same processes answering a frame of \"{}\" (%d runs each, "
             "interleaved the same way; no job files are read; tavolin-host and the Python host "
             "answer the unknown-action error, the other two their constant statusBatch reply)."
             % len(next(iter(empty.values()))))
    out.table(["contender", "wall ms (median)", "wall p10–p90", "CPU ms (median)", "CPU p10–p90"],
              rows, "lrrrr")

    rows = []
    for key in present:
        cells = [NAMES[key]]
        for runs, name in ([(bench, key)] + [(bench, key + h[0]) for h in HELD]
                           + [(empty, key), (large, key)]):
            rss = [r[2] for r in runs.get(name, [])]
            cells.append(mib(statistics.median(rss)) if rss else "–")
        rows.append(cells)
    out.text("Peak resident memory (ru_maxrss), median over the runs: the statusBatch rounds "
             "above (the mix, the live and the silent workers), %d runs with a frame "
             "of \"{}\", %d with a frame of exactly 1,048,576 bytes ({\"Title\":\"xx…\"}; "
             "tavolin-host and the Python host answer the unknown-action error, the floor and "
             "the do-nothing host their constant). The runner's anonymous memory, which a "
             "forked child starts with, was %s kB."
             % (len(next(iter(empty.values()))), len(next(iter(large.values()))),
                opts["runner-anon"]))
    out.table(["contender", "statusBatch (250 IDs)"] + [h[1] for h in HELD]
              + ["{} request", "1 MiB request"], rows, "lr" + "r" * len(HELD) + "rr")
    if large.get("host") and large.get("do-nothing"):
        host_peak = statistics.median(r[2] for r in large["host"])
        base_peak = statistics.median(r[2] for r in large["do-nothing"])
        summary.record("statusBatch, 250 jobs", "peak memory on a 1 MiB request",
                       "%s (do-nothing host: %s)" % (mib(host_peak), mib(base_peak)),
                       "within 2 MiB of the do-nothing host", host_peak - base_peak <= 2048)

    if "strace" in opts:
        strace_section(out, opts["strace"], present, "", "")
        for suffix, short, text, what in HELD:
            strace_section(out, opts["strace"], present, suffix, ", on the request for " + text)


def timing_tables(out, bench, present, suffix):
    """The timing table and the ratios of the contenders named KEY + suffix; returns their
    medians, key -> (wall ns, CPU ns)."""
    rows, medians = [], {}
    for key in present:
        if key + suffix not in bench:
            continue
        walls = [r[0] for r in bench[key + suffix]]
        cpus = [r[1] for r in bench[key + suffix]]
        w, c = spread(walls), spread(cpus)
        medians[key] = (w[0], c[0])
        rows.append([NAMES[key], ms(w[0]), "%s–%s" % (ms(w[1]), ms(w[2])), ms(c[0]),
                     "%s–%s" % (ms(c[1]), ms(c[2]))])
    out.table(["contender", "wall ms (median)", "wall p10–p90", "CPU ms (median)", "CPU p10–p90"],
              rows, "lrrrr")

    ratios = [("host", "floor"), ("host-linked", "floor"), ("python", "floor"),
              ("do-nothing", "floor"), ("host", "do-nothing")]
    rows = []
    for a, b in ratios:
        if a in medians and b in medians:
            rows.append(["%s / %s" % (NAMES[a], NAMES[b]),
                         "%.2f" % (medians[a][0] / medians[b][0]),
                         "%.2f" % (medians[a][1] / medians[b][1])])
    out.table(["ratio of medians", "wall", "CPU"], rows, "lrr")
    return medians


def strace_section(out, folder, present, suffix, which):
    tables = {}
    for key in present:
        path = os.path.join(folder, key + suffix + ".txt")
        if os.path.exists(path):
            tables[key] = parse_strace(path)
    if not tables:
        return
    keys = [k for k in present if k in tables]
    names = set()
    for t in tables.values():
        names.update(t)

    def order(name):
        return tuple(-tables[k].get(name, (0, 0))[0] for k in keys)

    def cell(key, name):
        calls, errors = tables[key].get(name, (0, 0))
        if calls == 0:
            return ""
        return "%d (%d err)" % (calls, errors) if errors else str(calls)

    rows = [[name] + [cell(k, name) for k in keys] for name in sorted(names, key=order)]
    totals = ["total"]
    for k in keys:
        calls = sum(c for c, _ in tables[k].values())
        errors = sum(e for _, e in tables[k].values())
        totals.append("%d (%d err)" % (calls, errors) if errors else str(calls))
    rows.append(totals)
    out.text("System calls of one statusBatch run%s (strace -f -c; calls, with failed ones in "
             "brackets; the execve that starts the program is counted)." % which)
    out.table(["syscall"] + [NAMES[k] for k in keys], rows, "l" + "r" * len(keys))


def diff_command(expected_path, actual_path):
    def body(path):
        with open(path, "rb") as f:
            return f.read()[4:]

    expected, actual = body(expected_path), body(actual_path)
    try:
        want, got = json.loads(expected), json.loads(actual)
    except ValueError as e:
        print("  not JSON (%s); first bytes: %r" % (e, actual[:200]))
        return
    shown = 0
    for job in sorted(set(want.get("statuses", {})) | set(got.get("statuses", {}))):
        a = want.get("statuses", {}).get(job)
        b = got.get("statuses", {}).get(job)
        if a != b:
            if shown < 5:
                print("  %s\n    expected %s\n    got      %s" % (job, json.dumps(a, ensure_ascii=False),
                                                               json.dumps(b, ensure_ascii=False)))
            shown += 1
    for key in sorted(set(want) | set(got)):
        if key != "statuses" and want.get(key) != got.get(key):
            print("  member %s: expected %r, got %r" % (key, want.get(key), got.get(key)))
    if shown > 5:
        print("  ... %d job statuses differ in all" % shown)
    if shown == 0 and want == got:
        # Same values, different bytes: number form, escapes or member order.
        at = next((i for i, (x, y) in enumerate(zip(expected, actual)) if x != y),
                  min(len(expected), len(actual)))
        print("  same values, different text from byte %d: expected %r, got %r"
              % (at, expected[max(0, at - 40):at + 40], actual[max(0, at - 40):at + 40]))


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "table":
        table_command(sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "diff":
        diff_command(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "calls":
        print(parse_strace(sys.argv[2]).get(sys.argv[3], (0, 0))[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
