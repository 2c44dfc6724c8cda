#!/usr/bin/python3
"""Runs the download worker and the floor reader over the stand-in downloader and prints what
each cost, without the stand-in's own share.

  measure.py --host PATH --fake PATH --floor PATH --launch PATH --work DIR --seconds N
             [--markdown]
"""
import argparse
import json
import os
import secrets
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import summary  # noqa: E402  (bench/summary.py)


def launched(args, env, input_path, command, cwd=None):
    """exit status, CPU seconds and peak KiB of command, started by the small launcher"""
    out = subprocess.run([args.launch, input_path] + command, env=env, cwd=cwd,
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1]) / 1e6, int(out[2])


def fake_usage(path):
    with open(path) as f:
        user, system, maxrss = (int(v) for v in f.read().split())
    return (user + system) / 1e6, maxrss


def run_worker(args, env):
    home = os.path.join(args.work, "home")
    app = os.path.join(home, "Library", "Application Support", "TavolinVideoDownloader")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(os.path.join(app, "bin"), exist_ok=True)
    os.makedirs(downloads, exist_ok=True)
    for name, target in (("yt-dlp", args.fake), ("ffmpeg", "/bin/true")):
        link = os.path.join(app, "bin", name)
        if not os.path.exists(link):
            os.symlink(target, link)
    job = secrets.token_hex(16)
    with open(os.path.join(app, job + ".status"), "w") as f:
        f.write('{"state":"running","filesExist":false}')
    request = {"Action": "download", "ID": "", "IDs": None, "Directory": downloads,
               "AuthorFolder": None, "AuthorID": "", "URL": "http://127.0.0.1:9/bench.mp4",
               "Referer": "", "Kind": "", "Title": "bench", "VideoID": "", "UserAgent": "",
               "EdgeSiteCookies": None, "Source": "", "Folder": "",
               "Filename": "20261216-0000000001", "TotalBytes": 0}
    request_path = os.path.join(args.work, "request.json")
    with open(request_path, "w") as f:
        f.write(json.dumps(request, separators=(",", ":")))
    status, cpu, maxrss = launched(args, dict(env, HOME=home), request_path,
                                   [args.host, "worker", job])
    with open(os.path.join(app, job + ".status")) as f:
        final = f.read()
    if status != 0 or '"state":"done"' not in final:
        sys.exit("the worker did not finish the job: exit %d, status %s" % (status, final))
    return cpu, maxrss


def run_floor(args, env):
    folder = os.path.join(args.work, "floor")
    os.makedirs(folder, exist_ok=True)
    status, cpu, maxrss = launched(args, env, "/dev/null", [args.floor, args.fake], cwd=folder)
    if status != 0:
        sys.exit("the floor reader failed")
    return cpu, maxrss


def main():
    p = argparse.ArgumentParser()
    for name in ("--host", "--fake", "--floor", "--launch", "--work"):
        p.add_argument(name, required=True)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--markdown", action="store_true")
    args = p.parse_args()
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "FAKE_SECONDS": str(args.seconds)}

    env["FAKE_RUSAGE"] = os.path.join(args.work, "fake-worker.rusage")
    worker_cpu, worker_rss = run_worker(args, env)
    fake_cpu, fake_rss = fake_usage(env["FAKE_RUSAGE"])
    env["FAKE_RUSAGE"] = os.path.join(args.work, "fake-floor.rusage")
    floor_cpu, floor_rss = run_floor(args, env)
    floor_fake_cpu, _ = fake_usage(env["FAKE_RUSAGE"])

    minutes = args.seconds / 60
    own = max(0.0, worker_cpu - fake_cpu)
    floor_own = max(0.0, floor_cpu - floor_fake_cpu)
    # wait4 reports the larger peak of the process and the children it waited for.
    rss = "%.2f MiB" % (worker_rss / 1024) if worker_rss > fake_rss else \
        "at most %.2f MiB" % (fake_rss / 1024)
    rows = [
        ("download length", "%d s, %d progress lines" % (args.seconds, args.seconds * 1000)),
        ("worker CPU per download-minute", "%.3f s (goal: under 0.3 s)" % (own / minutes)),
        ("floor reader CPU per download-minute", "%.3f s" % (floor_own / minutes)),
        ("worker / floor", "%.1f" % (own / floor_own) if floor_own > 0 else "–"),
        ("worker peak resident memory", rss + " (goal: under 4 MiB)"),
        ("stand-in downloader's own CPU, taken off", "%.3f s" % fake_cpu),
    ]
    summary.record("download worker", "worker CPU per download-minute", "%.3f s" % (own / minutes),
                   "under 0.3 s", own / minutes < 0.3)
    if worker_rss > fake_rss:
        summary.record("download worker", "worker peak resident memory",
                       "%.2f MiB" % (worker_rss / 1024), "under 4 MiB", worker_rss < 4096)
    if args.markdown:
        print("| measure | value |\n|---|---|")
        for name, value in rows:
            print("| %s | %s |" % (name, value))
    else:
        for name, value in rows:
            print("%-42s %s" % (name, value))


if __name__ == "__main__":
    main()
