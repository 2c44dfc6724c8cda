#!/usr/bin/env python3
"""tavolin-nm watch on a terminal, read back through a terminal emulator.

Usage: watch_screen.py TAVOLIN_NM TAVOLIN_HOST

Runs "tavolin-nm watch" in a pseudo-terminal under the C locale for jobs whose files and messages
hold CJK, combining and emoji characters; one job runs and finishes while it is watched. All
output goes through pyte, and the final screen must be the one that printing every job's final
line once would give: no rows left over from the bars, no line cut. Once with the size the
terminal reports, once with a terminal that reports none and COLUMNS. Exits 77 (skipped) without
pyte.
"""

import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unicodedata

try:
    import pyte
    from pyte import modes
    from wcwidth import wcwidth
except ImportError:
    print("pyte is not installed (Debian: python3-pyte): skipped")
    sys.exit(77)

COLUMNS, ROWS = 40, 30


class XtermScreen(pyte.Screen):
    """pyte's screen, drawing as xterm does where pyte differs: a wide character that does not
    fit in the last column goes to the next row, and a zero-width character that combines with
    nothing (joiner, variation selector) is skipped instead of ending the draw."""

    def draw(self, data):
        for char in data:
            width = wcwidth(char)
            if width == 0 and not unicodedata.combining(char):
                continue
            if width == 2 and self.cursor.x == self.columns - 1 and modes.DECAWM in self.mode:
                self.cursor.x = self.columns
            super().draw(char)


def screen_of(output):
    screen = XtermScreen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    stream.feed(output)
    return [re.sub(r"\d:\d\d", "?:??", row.rstrip()) for row in screen.display]


def write_status(app, job_id, text):
    path = os.path.join(app, job_id + ".status")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def done_status(path, size):
    return '{"state":"done","files":[%s],"totalBytes":%d,"progress":100}' % (
        '"' + path + '"', size)


def run_watch(nm, host, home, ids, reported, extra_env, finish):
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C", "LC_ALL": "C", "TERM": "xterm",
           "TZ": "UTC0"}
    env.update(extra_env)
    master, terminal = os.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", reported[1], reported[0], 0, 0))
    child = subprocess.Popen([nm, "--host", host, "watch"] + ids, stdin=terminal,
                             stdout=terminal, stderr=terminal, env=env, start_new_session=True)
    os.close(terminal)
    timer = threading.Timer(1.5, finish)
    timer.start()
    output = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        output += chunk
    timer.join()
    if child.poll() is None:
        child.kill()
    status = child.wait()
    os.close(master)
    return status, output


def main():
    nm, host = sys.argv[1:3]
    home = tempfile.mkdtemp(prefix="nm-screen-")
    failures = []
    try:
        app = os.path.join(home, "Library/Application Support/TavolinVideoDownloader")
        os.makedirs(app, mode=0o700)
        downloads = os.path.join(home, "Downloads")
        os.makedirs(downloads)
        titles = {
            "running": "進行中の動画 🎬 ライブ配信のアーカイブ_20260101-1.mp4",
            "cjk": "日本語のタイトル・とても長い名前の動画ファイル_20260101-1.mp4",
            "combining": "Cafe\u0301 Zoe\u0308 a\u0300 la\u0302 plage, Ha\u0308agen_20260101-1.mp4",
            "emoji": "Party \U0001F389\U0001F469\u200D\U0001F4BB\u2764\uFE0F time \U0001F600_20260101-1.mp4",
        }
        paths = {}
        for key, title in titles.items():
            paths[key] = os.path.join(downloads, title)
            with open(paths[key], "wb") as f:
                f.write(b"0123456789")
        ids = {"running": "11111111111111111111111111111111",
               "cjk": "22222222222222222222222222222222",
               "combining": "33333333333333333333333333333333",
               "emoji": "44444444444444444444444444444444",
               "error": "55555555555555555555555555555555"}
        message = "ダウンロードに失敗しました: 接続が切れました。"
        order = ["running", "cjk", "combining", "emoji", "error"]

        def plant():
            write_status(app, ids["running"],
                         '{"state":"running","totalBytes":100,"downloadedBytes":40,"progress":40}')
            for key in ("cjk", "combining", "emoji"):
                write_status(app, ids[key], done_status(paths[key], 10))
            write_status(app, ids["error"], '{"state":"error","message":"%s"}' % message)

        def finish():
            write_status(app, ids["running"], done_status(paths["running"], 100))

        final = {key: "%s  done  10 B  ?:??  %s" % (ids[key][:8], paths[key])
                 for key in ("cjk", "combining", "emoji")}
        final["running"] = "%s  done  100 B  ?:??  %s" % (ids["running"][:8], paths["running"])
        final["error"] = "%s  error  ?:??  %s" % (ids["error"][:8], message)
        expected = screen_of("".join(final[key] + "\r\n" for key in order).encode())

        for label, reported, extra_env in (
                ("the terminal's size", (COLUMNS, ROWS), {}),
                ("COLUMNS where the terminal reports no size", (0, 0), {"COLUMNS": str(COLUMNS)})):
            plant()
            status, output = run_watch(nm, host, home, [ids[key] for key in order], reported,
                                       extra_env, finish)
            shown = screen_of(output)
            problems = []
            if status != 3:
                problems.append("exit status %d, not 3" % status)
            if b"40.0%" not in output:
                problems.append("the running job's bar was not drawn")
            if shown != expected:
                problems.append("the final screen differs")
            if problems:
                failures.append(label)
                print("FAILED with %s: %s" % (label, "; ".join(problems)))
                print("screen:\n" + "\n".join("|%s|" % row for row in shown))
                print("expected:\n" + "\n".join("|%s|" % row for row in expected))
                print("output: %r" % output)
            else:
                print("ok with %s" % label)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
