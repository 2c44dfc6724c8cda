"""Runs the streamed Telegram receive benchmark: the host, the bare loop and `base64 -d`, round
by round on the same video, and prints throughput, ratios and the host's peak memory."""

import argparse
import base64
import filecmp
import os
import shutil
import statistics
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import summary  # noqa: E402  (bench/summary.py)

CHUNK = 524288
JOB_ID = "0123456789abcdef0123456789abcdef"
FOLDER = "Bench Chat_-100"
FILENAME = "bench_20240501-1234.mp4"


def frame(body: bytes) -> bytes:
    return struct.pack("<I", len(body)) + body


def prepare(work: str, size: int) -> tuple[str, str, str, str]:
    """Writes the video, its base64 text and the frames of one receive into work."""
    home = os.path.join(work, "home")
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    video = os.path.join(work, "video")
    text = os.path.join(work, "video.b64")
    frames = os.path.join(work, "frames")
    request = (
        '{"Action":"receiveTelegramDownload","ID":"%s","Directory":"%s","Folder":"%s",'
        '"Filename":"%s","TotalBytes":%d}' % (JOB_ID, downloads, FOLDER, FILENAME, size)
    )
    with open(video, "wb") as v, open(text, "wb") as t, open(frames, "wb") as f:
        f.write(frame(request.encode()))
        left = size
        while left > 0:
            chunk = os.urandom(min(CHUNK, left))
            left -= len(chunk)
            v.write(chunk)
            f.write(frame(b'{"Chunk":"' + base64.b64encode(chunk) + b'","Abort":false,"Finish":false}'))
        f.write(frame(b'{"Finish":true}'))
    with open(video, "rb") as v, open(text, "wb") as t:
        t.write(base64.encodebytes(v.read()))  # line-wrapped, as base64(1) writes it
    return home, video, text, frames


def run(command: list[str], env=None) -> tuple[float, float, int]:
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True)
    status, wall, cpu, rss = (int(x) for x in out.stdout.split())
    if status != 0:
        raise SystemExit(f"{command[2:]} failed ({status}): {out.stderr.strip()}")
    return wall / 1e6, cpu / 1e6, rss


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--origin", required=True)
    p.add_argument("--runner", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--mib", type=int, default=256)
    p.add_argument("--rounds", type=int, default=3)
    args = p.parse_args()

    size = args.mib * 1048576
    home, video, text, frames = prepare(args.work, size)
    placed = os.path.join(home, "Downloads", "Telegram", FOLDER, FILENAME)
    app = os.path.join(home, "Library")
    floor_out = os.path.join(args.work, "floor.out")
    plain_out = os.path.join(args.work, "plain.out")
    env = dict(os.environ, HOME=home)
    base64_program = shutil.which("base64")

    results = {"host": [], "floor": [], "base64": []}
    cpus = {"host": [], "floor": [], "base64": []}
    host_rss = []
    def host() -> None:
        wall, cpu, rss = run([args.runner, "frames", frames, args.host, args.origin], env)
        if not filecmp.cmp(placed, video, shallow=False):
            raise SystemExit("the host placed other bytes")
        results["host"].append(wall)
        cpus["host"].append(cpu)
        host_rss.append(rss)
        os.remove(placed)
        shutil.rmtree(app)

    def floor() -> None:
        wall, cpu, rss = run([args.runner, "frames", frames, args.floor, floor_out])
        if not filecmp.cmp(floor_out, video, shallow=False):
            raise SystemExit("the bare loop wrote other bytes")
        results["floor"].append(wall)
        cpus["floor"].append(cpu)
        os.remove(floor_out)

    def plain() -> None:
        wall, cpu, rss = run([args.runner, "plain", text, plain_out, base64_program, "-d"])
        if not filecmp.cmp(plain_out, video, shallow=False):
            raise SystemExit("base64 -d wrote other bytes")
        results["base64"].append(wall)
        cpus["base64"].append(cpu)
        os.remove(plain_out)

    # Interleaved, the order turned every round; every run starts with nothing left to write
    # back, so that no contender waits for another's pages to reach the disk.
    contenders = [host, floor, plain]
    for r in range(args.rounds):
        for contender in contenders[r % 3:] + contenders[:r % 3]:
            os.sync()
            contender()

    mbps = {k: size / statistics.median(v) / 1e6 for k, v in results.items()}
    print(f"video {args.mib} MiB in {-(-size // CHUNK)} chunks, {args.rounds} rounds, medians "
          "(ratios: median of the rounds' ratios)")
    print(f"{'contender':<34}{'MB/s':>10}{'wall s':>10}{'CPU s':>10}")
    names = {"host": "tavolin-host (frames, fsync)", "floor": "bare loop (frames, fsync)",
             "base64": "coreutils base64 -d (fsync)"}
    for k, name in names.items():
        print(f"{name:<34}{mbps[k]:>10.0f}{statistics.median(results[k]):>10.3f}"
              f"{statistics.median(cpus[k]):>10.3f}")
    # Ratios are taken round by round, each contender against the others of the same round, and
    # their median reported: the page cache and the disk make whole rounds faster or slower.
    def paired(times: dict, over: str) -> float:
        return statistics.median(b / h for h, b in zip(times["host"], times[over]))

    print(f"host / bare loop: {paired(results, 'floor'):.2f} (goal: at least 0.80)")
    print(f"host / bare loop by CPU time: {paired(cpus, 'floor'):.2f} (the disk's share left out)")
    print(f"host / base64 -d: {paired(results, 'base64'):.2f}")
    peak = max(host_rss) / 1024
    print(f"host peak resident memory: {peak:.2f} MiB (goal: under 8 MiB)")
    name = f"streamed receive, {args.mib} MiB"
    ratio = paired(results, "floor")
    summary.record(name, "host / bare loop, throughput", f"{ratio:.2f}", "at least 0.80",
                   ratio >= 0.8)
    summary.record(name, "host / base64 -d, throughput", f"{paired(results, 'base64'):.2f}")
    summary.record(name, "host peak resident memory", f"{peak:.2f} MiB", "under 8 MiB", peak < 8)


if __name__ == "__main__":
    main()
