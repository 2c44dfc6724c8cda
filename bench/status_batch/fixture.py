#!/usr/bin/python3
"""Builds the statusBatch fixture: a HOME whose application folder holds three sets of 250 jobs,
the request frames, and the replies expected (worked out from the job plans below, not by
reading the files back). The first set is the mix the extension sees, from workers of a version
that made no lock files. The other two are 250 running downloads each whose workers hold their
locks (hold_locks.py stands in for them): live workers, whose status files are kept fresh as a
worker rewriting its status twice a second keeps them, and silent workers, whose status files
have not been written for a minute or more (a long copy to a slow drive, say). The two sets hold
the same statuses under other IDs, so that they differ only in the age of their status files.

Usage: fixture.py WORK

Writes into WORK:
  home/                 the HOME to run the hosts with
  request.bin           the statusBatch frame for the 250 mixed IDs, in the extension's order
  empty.bin large.bin   a frame of "{}" and one of exactly 1,048,576 bytes ({"Title":"xx…"})
  expected.bin          the expected reply frame to request.bin
  reply.h               the same bytes as a C array, for the hosts that answer a constant
  running.list          the status files of the mix's "running" jobs that are not stale, one a
                        line: to be kept past the 2 s grace and under 600 s old, so that each
                        is judged by its age after a look for its lock, which is not there
  locks.list            the lock files of the 500 running jobs of the two sets below, one a
                        line, for hold_locks.py
  live/                 the live workers' set: request.bin, expected.bin and reply.h, and
    status.list         their status files, to be set to now before every round: younger
                        than the 2 s grace, each reads "running" without a look at its lock
  silent/               the silent workers' set: request.bin, expected.bin and reply.h, and
    status.list         their status files, to be kept past the 2 s grace and under 600 s
                        old: then each "running" rests on its lock being held, and
    expected-free.bin   the reply were the locks free: every worker stopped responding
"""

import json
import os
import random
import struct
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402  (the writer rules and the record defaults)

# How many jobs of each kind; 250 in all.
MIX = [
    ("running", 70),        # downloading, with byte counts; some asked to cancel
    ("starting", 5),        # running, no counts yet
    ("done", 85),           # finished, file in place (some through a symbolic link)
    ("done-gone", 25),      # finished, file moved away or deleted since
    ("error", 25),
    ("cancelled", 15),
    ("stale", 10),          # "running" left behind by a worker that died
    ("missing", 15),        # the extension remembers an ID whose files are gone
]

TITLES = [
    "Lo-fi hip hop radio – beats to relax⧸study to",
    "How to Make Sourdough Bread at Home (Beginner Friendly)",
    "Cómo hacer pan casero sin amasar",
    "Выступление на конференции HighLoad++ 2024",
    "東京の夜景 4K HDR 散歩",
    "Tom & Jerry – Classic Compilation #3",
    "BTS (방탄소년단) 'Dynamite' Official MV",
    "Café au lait ☕ — a slow morning vlog",
    "🎸 Fingerstyle guitar lesson 12: Travis picking",
    "Ελληνική παραδοσιακή μουσική – Ζωντανά",
    "Die Sendung mit der Maus – Wie kommt die Milch in die Tüte?",
    "SpaceX Starship Flight 5 — Full Replay",
    "Numberphile: The Riemann Hypothesis, Explained",
    "Best of 2023 <Live at Wembley>",
    "Gordon Ramsay's Ultimate Fit Food",
    "Kurzgesagt – The Immune System Explained I",
    "قصة نجاح: من الصفر إلى القمة",
    "Mở đầu lập trình Python cho người mới",
    "Czech folk song \"Ach synku, synku\" — choir",
    "Piano Tutorial: Chopin Nocturne Op. 9 No. 2",
    "WWDC24 Keynote",
    "Пельмени по-сибирски: рецепт бабушки",
    "上海迪士尼乐园 一日游 Vlog",
    "La Casa de Papel — Bella Ciao (Remix)",
    "Linus Torvalds on Rust in the Kernel",
    "Ремонт квартиры своими руками. Часть 7",
    "Минута славы 😂 лучшие моменты",
    "Ligue 1 : Résumé PSG 3-1 OM",
    "Tiny Desk Concert: Mac Miller",
    "Apprendre le français – leçon 4 : les verbes en -er",
    "नमस्ते! Learn Hindi in 10 minutes",
    "Morning Routine 2024 | productive & healthy",
]

ERRORS = [
    "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. This video is no longer available because "
    "the YouTube account associated with this video has been terminated.",
    "ERROR: unable to download video data: HTTP Error 403: Forbidden",
    "ERROR: Unable to download webpage: <urlopen error [Errno -2] Name or service not known> "
    "(caused by URLError(gaierror(-2, 'Name or service not known')))",
    "ERROR: Postprocessing: ffmpeg exited with code 1",
    "The destination folder is not writable: /Volumes/Backup & Media/Videos",
    "ERROR: [generic] Unsupported URL: https://example.com/watch?v=1&list=PL9",
    "Не удалось сохранить файл: на диске недостаточно места.",
    "ERROR: [vimeo] 76979871: This video is private\nSign in to view it.",
    "ERROR: Requested format is not available. Use --list-formats for a list of available formats",
    "Downloaded file is empty.",
    "ERROR: [twitter] 1712345678901234567: No video could be found in this tweet",
    "保存先フォルダが見つかりません。",
    "ERROR: [bilibili] BV1xx411c7mD: title\u2028with a line separator is not a valid file name",
]

FORMATS = ["mp4", "mp4", "mp4", "webm", "mkv", "m4v"]
FLAGS = host.object_json(
    {"telegramSave": "true", "telegramBotSave": "true", "telegramStableFolder": "true",
     "telegramDirectSave": "true"})[1:-1]


def frame(body):
    return struct.pack("<I", len(body)) + body


def video_id(rng):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    return "".join(rng.choice(alphabet) for _ in range(11))


def write(path, data, mode=0o600):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def status_text(fields, legacy):
    """A status file as a worker writes it: compact, in the record's member order. A few come
    from an older worker that wrote capitalised names, spaces and \\u escapes."""
    s = dict(host.STATUS.defaults)
    s.update(fields)
    if not legacy:
        return host.status_json(s).encode()
    old = {"State": s["state"], "Message": s["message"], "Files": s["files"],
           "FilesExist": False, "TotalBytes": s["totalBytes"],
           "DownloadedBytes": s["downloadedBytes"], "Progress": float(s["progress"]),
           "CanCancel": False, "Cancelling": False, "Title": fields.get("_title", "")}
    return json.dumps(old).encode()


def running_counts(rng, stored):
    total = rng.randrange(3_000_000, 2_500_000_000)
    done = rng.randrange(0, total)
    progress = done * 100 / total
    if rng.random() < 0.5:
        progress = round(progress, 1)  # the worker passes on the downloader's own figure
    stored.update(totalBytes=total, downloadedBytes=done, progress=progress)


def reply_bytes(expected):
    statuses = {job: host.status_json(expected[job]) for job in expected}
    return ('{"statuses":' + host.object_json(statuses) + "," + FLAGS + "}").encode()


def request_bytes(ids):
    return json.dumps({"action": "statusBatch", "IDs": ids}, separators=(",", ":")).encode()


def c_array(data):
    lines = [",".join("0x%02x" % b for b in data[i:i + 24]) for i in range(0, len(data), 24)]
    return ("// The expected statusBatch reply frame (%d bytes), made by fixture.py.\n"
            "static const unsigned char kReply[] = {\n%s};\n"
            % (len(data), ",\n".join(lines))).encode()


def held_jobs(rng, app, folders, like=None):
    """250 running downloads whose workers hold their locks: each has its lock file, which
    hold_locks.py holds, and no cancel was asked, so every one answers "running" with canCancel.
    With like (what an earlier call returned) the same jobs again under new IDs. Returns the
    IDs, the expected statuses, the status files, the lock files and the plan: (status file
    bytes, destination folder, expected status) per job."""
    ids, expected, status_files, locks, plan = [], {}, [], [], []
    if like is None:
        legacy = set(rng.sample(range(250), 25))
        starting = set(rng.sample(range(250), 10))  # running, no counts yet
    started = time.time() - 3600  # the workers made their lock files an hour ago
    for n in range(250):
        job = "%032x" % rng.getrandbits(128)
        if like is None:
            folder = rng.choice(folders)
            stored = {"_title": rng.choice(TITLES), "state": "running"}
            if n not in starting:
                running_counts(rng, stored)
            want = dict(host.STATUS.defaults)
            want.update((k, v) for k, v in stored.items() if not k.startswith("_"))
            want.update(canCancel=True, cancelling=False)
            status = status_text(stored, n in legacy)
        else:
            status, folder, want = like[4][n]
        ids.append(job)
        base = os.path.join(app, job)
        write(base + ".status", status)
        write(base + ".directory", folder.encode())
        write(base + ".lock", b"")
        os.utime(base + ".lock", (started, started))
        status_files.append(base + ".status")
        locks.append(base + ".lock")
        expected[job] = want
        plan.append((status, folder, want))
    return ids, expected, status_files, locks, plan


def main():
    work = sys.argv[1]
    rng = random.Random(20240611)
    home = os.path.join(work, "home")
    app = os.path.join(home, "Library", "Application Support", "TavolinVideoDownloader")
    os.makedirs(app)
    folders = [os.path.join(home, *parts) for parts in (
        ("Downloads",), ("Downloads", "Tavolin"), ("Movies", "YouTube"), ("Movies", "Видео"),
        ("Desktop", "クリップ"), ("Music", "Concerts & Live"))]
    for folder in folders:
        os.makedirs(folder)
    library = os.path.join(home, "Movies", "Library")  # where linked files really live
    os.makedirs(library)

    now = time.time()
    kinds = [kind for kind, count in MIX for _ in range(count)]
    assert len(kinds) == 250
    rng.shuffle(kinds)
    ids, expected, running = [], {}, []
    cancel_asked = set(rng.sample([i for i, k in enumerate(kinds) if k == "running"], 15))
    legacy = set(rng.sample(range(250), 25))
    linked = set(rng.sample([i for i, k in enumerate(kinds) if k == "done"], 8))
    leftovers = set(rng.sample([i for i, k in enumerate(kinds) if k == "done"], 2))
    gone_kinds = ["deleted"] * 20 + ["dangling link"] * 3 + ["empty"] + ["folder"]
    rng.shuffle(gone_kinds)
    used_names = set()

    for n, kind in enumerate(kinds):
        job = "%032x" % rng.getrandbits(128)
        ids.append(job)
        base = os.path.join(app, job)
        folder = rng.choice(folders)
        title = rng.choice(TITLES)
        name = "%s [%s].%s" % (title, video_id(rng), rng.choice(FORMATS))
        assert name not in used_names
        used_names.add(name)
        placed = os.path.join(folder, name)
        total = rng.randrange(3_000_000, 2_500_000_000)
        want = dict(host.STATUS.defaults)
        stored = {"_title": title}

        if kind == "missing":
            expected[job] = host.error_status(host.NOT_FOUND)
            continue
        if kind in ("running", "stale"):
            done = rng.randrange(0, total)
            progress = done * 100 / total
            if rng.random() < 0.5:
                progress = round(progress, 1)  # the worker passes on the downloader's own figure
            stored.update(state="running", totalBytes=total, downloadedBytes=done,
                          progress=progress)
        elif kind == "starting":
            stored.update(state="running")
        elif kind in ("done", "done-gone"):
            stored.update(state="done", files=[placed], totalBytes=total, downloadedBytes=total,
                          progress=100)
        elif kind == "error":
            stored.update(state="error", message=rng.choice(ERRORS))
            if rng.random() < 0.4:
                done = rng.randrange(0, total)
                stored.update(totalBytes=total, downloadedBytes=done,
                              progress=round(done * 100 / total, 1))
        elif kind == "cancelled":
            done = rng.randrange(0, total)
            stored.update(state="cancelled", message="Download cancelled.", totalBytes=total,
                          downloadedBytes=done, progress=round(done * 100 / total, 1))
        write(base + ".status", status_text(stored, n in legacy))
        write(base + ".directory", folder.encode())
        want.update((k, v) for k, v in stored.items() if not k.startswith("_"))

        if kind in ("running", "starting"):
            running.append(base + ".status")
            marker = n in cancel_asked
            if marker:
                write(base + ".cancel", b"")
            want.update(canCancel=not marker, cancelling=marker)
        elif kind == "stale":
            then = now - rng.randrange(3600, 3 * 86400)
            os.utime(base + ".status", (then, then))
            want = host.error_status(host.WORKER_GONE)
        elif kind == "done":
            if n in linked:
                target = os.path.join(library, name)
                write(target, b"")
                os.truncate(target, total)  # sparse: the size is real, the disk use is not
                os.symlink(target, placed)
            else:
                write(placed, b"")
                os.truncate(placed, total)
            if n in leftovers:
                write(base + ".cancel", b"")  # a cancel that lost the race with the worker
            want["filesExist"] = True
        elif kind == "done-gone":
            how = gone_kinds.pop()
            if how == "dangling link":
                os.symlink(os.path.join(library, "moved away " + name), placed)
            elif how == "empty":
                write(placed, b"")
            elif how == "folder":
                os.makedirs(placed)
        expected[job] = want

    # After the mix, so that the mix is the same as it was before the other sets came; the
    # silent workers' set first, so that it is the same as it was before the live workers' came.
    silent = held_jobs(rng, app, folders)
    silent_ids, silent_expected, silent_status, silent_locks, _ = silent
    live_ids, live_expected, live_status, live_locks, _ = held_jobs(rng, app, folders, silent)
    free = {job: host.error_status(host.WORKER_GONE) for job in silent_ids}

    def out(name, data):
        write(os.path.join(work, name), data, 0o644)

    def lines(paths):
        return "".join(path + "\n" for path in paths).encode()

    os.makedirs(os.path.join(work, "live"))
    os.makedirs(os.path.join(work, "silent"))
    mix = ", ".join("%d %s" % (count, kind) for kind, count in MIX)
    for prefix, what, job_ids, statuses in (
            ("", mix, ids, expected),
            ("live/", "250 running with their locks held, status fresh", live_ids, live_expected),
            ("silent/", "250 running with their locks held, status a minute old or more",
             silent_ids, silent_expected)):
        request, reply = request_bytes(job_ids), reply_bytes(statuses)
        out(prefix + "request.bin", frame(request))
        out(prefix + "expected.bin", frame(reply))
        out(prefix + "reply.h", c_array(frame(reply)))
        print("fixture: %s; request %d bytes, reply %d bytes" % (what, len(request), len(reply)),
              file=sys.stderr)
    out("silent/expected-free.bin", frame(reply_bytes(free)))
    out("empty.bin", frame(b"{}"))
    filler = 1048576 - len(b'{"Title":""}')
    out("large.bin", frame(b'{"Title":"' + b"x" * filler + b'"}'))
    out("running.list", lines(running))
    out("locks.list", lines(silent_locks + live_locks))
    out("live/status.list", lines(live_status))
    out("silent/status.list", lines(silent_status))

if __name__ == "__main__":
    main()
