#!/usr/bin/python3
"""Builds the statusBatch fixture: a HOME whose application folder holds 250 jobs in the mix
the extension sees, the request frames, and the reply expected for the 250 IDs (worked out from
the job plan below, not by reading the files back).

Usage: fixture.py WORK

Writes into WORK:
  home/                 the HOME to run the hosts with
  request.bin           the statusBatch frame for the 250 IDs, in the extension's order
  empty.bin large.bin   a frame of "{}" and one of exactly 1,048,576 bytes ({"Title":"xx…"})
  expected.bin          the expected reply frame to request.bin
  reply.h               the same bytes as a C array, for the hosts that answer a constant
  fresh.list            the status files of the live "running" jobs, one a line (they must be
                        touched again before they turn 600 s old)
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
    ids, expected, fresh = [], {}, []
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
            fresh.append(base + ".status")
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

    statuses = {job: host.status_json(expected[job]) for job in expected}
    reply = ('{"statuses":' + host.object_json(statuses) + "," + FLAGS + "}").encode()
    request = json.dumps({"action": "statusBatch", "IDs": ids}, separators=(",", ":")).encode()

    def out(name, data):
        write(os.path.join(work, name), data, 0o644)

    out("request.bin", frame(request))
    out("expected.bin", frame(reply))
    out("empty.bin", frame(b"{}"))
    filler = 1048576 - len(b'{"Title":""}')
    out("large.bin", frame(b'{"Title":"' + b"x" * filler + b'"}'))
    out("fresh.list", "".join(path + "\n" for path in fresh).encode())
    data = frame(reply)
    lines = [",".join("0x%02x" % b for b in data[i:i + 24]) for i in range(0, len(data), 24)]
    out("reply.h", ("// The expected statusBatch reply frame (%d bytes), made by fixture.py.\n"
                    "static const unsigned char kReply[] = {\n%s};\n"
                    % (len(data), ",\n".join(lines))).encode())
    counts = ", ".join("%d %s" % (count, kind) for kind, count in MIX)
    print("fixture: %s; request %d bytes, reply %d bytes" % (counts, len(request), len(reply)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
