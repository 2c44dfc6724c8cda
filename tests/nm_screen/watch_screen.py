#!/usr/bin/env python3
"""tavolin-nm watch on a terminal, read back through a terminal emulator.

Usage: watch_screen.py TAVOLIN_NM TAVOLIN_HOST

Runs "tavolin-nm watch" in a pseudo-terminal under the C locale for jobs whose files and messages
hold CJK, combining and emoji characters; two jobs run and finish while they are watched. All
output goes through pyte, and the final screen must be the one that printing every job's final
line once would give: no rows left over from the bars, no line cut. Once with the size the
terminal reports, once with a terminal that reports none and COLUMNS, and once with a terminal
widened while the jobs run (its size set anew and SIGWINCH sent, as a terminal window does): the
screen drawn for the new width holds each job's line once, on a row of its own, the two bars in
the same columns, and nothing else. Exits 77 (skipped) without pyte.
"""

import fcntl
import os
import re
import select
import shutil
import signal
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
WIDER = 64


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


def screen_of(output, resizes=(), columns=COLUMNS):
    """The screen after output, the terminal resized to (columns, rows) at each (offset, size) of
    resizes: pyte, like xterm, neither wraps old rows anew nor moves the cursor then."""
    screen = XtermScreen(columns, ROWS)
    stream = pyte.ByteStream(screen)
    done = 0
    for offset, (new_columns, new_rows) in resizes:
        stream.feed(output[done:offset])
        screen.resize(new_rows, new_columns)
        done = offset
    stream.feed(output[done:])
    return [re.sub(r"\d:\d\d", "?:??", row.rstrip()) for row in screen.display]


def write_status(app, job_id, text):
    path = os.path.join(app, job_id + ".status")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def done_status(path, size):
    return '{"state":"done","files":[%s],"totalBytes":%d,"progress":100}' % (
        '"' + path + '"', size)


class Terminal:
    """The pseudo-terminal's side that the test holds: its output so far, and resizes."""

    def __init__(self, master, child):
        self.master, self.child = master, child
        self.output = b""
        self.resizes = []  # (offset in output, (columns, rows))

    def resize(self, columns, rows):
        # Output read after this was written for the new size: what the program wrote before it
        # is read first (its redraws are half a second apart).
        self.read_ready()
        self.resizes.append((len(self.output), (columns, rows)))
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.kill(self.child.pid, signal.SIGWINCH)

    def read_ready(self):
        while select.select([self.master], [], [], 0)[0]:
            if not self.read_chunk():
                return

    def read_chunk(self):
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # the terminal's other side is closed
            return False
        self.output += chunk
        return bool(chunk)


def run_watch(nm, host, home, ids, reported, extra_env, on_output):
    """Runs watch on a terminal that reports reported (columns, rows); on_output(terminal) is
    called after each piece of output."""
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C", "LC_ALL": "C", "TERM": "xterm",
           "TZ": "UTC0"}
    env.update(extra_env)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", reported[1], reported[0], 0, 0))
    child = subprocess.Popen([nm, "--host", host, "watch"] + ids, stdin=slave,
                             stdout=slave, stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    terminal = Terminal(master, child)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            continue
        if not terminal.read_chunk():
            break
        on_output(terminal)
    if child.poll() is None:
        child.kill()
    status = child.wait()
    os.close(master)
    return status, terminal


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
               "running2": "66666666666666666666666666666666",
               "combining": "33333333333333333333333333333333",
               "emoji": "44444444444444444444444444444444",
               "error": "55555555555555555555555555555555"}
        paths["running2"] = os.path.join(downloads, "second_20260101-1.mp4")
        with open(paths["running2"], "wb") as f:
            f.write(b"0123456789")
        message = "ダウンロードに失敗しました: 接続が切れました。"
        order = ["running", "cjk", "running2", "combining", "emoji", "error"]
        gib = 1 << 30

        def plant():
            write_status(app, ids["running"],
                         '{"state":"running","totalBytes":100,"downloadedBytes":40,"progress":40}')
            # Longer figures than the first job's: the two bars are laid out together.
            write_status(app, ids["running2"],
                         '{"state":"running","totalBytes":%d,"downloadedBytes":%d,"progress":24}'
                         % (5 * gib, 6 * gib // 5))
            for key in ("cjk", "combining", "emoji"):
                write_status(app, ids[key], done_status(paths[key], 10))
            write_status(app, ids["error"], '{"state":"error","message":"%s"}' % message)

        def finish():
            write_status(app, ids["running"], done_status(paths["running"], 100))
            write_status(app, ids["running2"], done_status(paths["running2"], 5 * gib))

        final = {key: "%s  done  10 B  ?:??  %s" % (ids[key][:8], paths[key])
                 for key in ("cjk", "combining", "emoji")}
        final["running"] = "%s  done  100 B  ?:??  %s" % (ids["running"][:8], paths["running"])
        final["running2"] = "%s  done  5.0 GiB  ?:??  %s" % (ids["running2"][:8],
                                                             paths["running2"])
        final["error"] = "%s  error  ?:??  %s" % (ids["error"][:8], message)
        final_text = "".join(final[key] + "\r\n" for key in order).encode()

        def after(seconds):
            """Finishes the jobs a while after the bars were first drawn."""
            timer = []

            def on_output(terminal):
                if not timer and b"40.0%" in terminal.output:
                    timer.append(threading.Timer(seconds, finish))
                    timer[0].start()
            return on_output

        def widened():
            """Widens the terminal once the bars are drawn, and finishes the jobs once the board
            is drawn for the new width."""
            state = {}

            def on_output(terminal):
                if "resized" not in state and b"40.0%" in terminal.output:
                    terminal.resize(WIDER, ROWS)
                    state["resized"] = len(terminal.output)
                elif ("drawn" not in state and "resized" in state
                      and len(terminal.output) > state["resized"]
                      and terminal.output.endswith(b"\n")):
                    state["drawn"] = len(terminal.output)
                    finish()
            return on_output, state

        def redrawn_problems(shown):
            """What is wrong with the screen drawn for the new width while the jobs run."""
            problems = []
            rows = [row for row in shown if row]
            if [row[:8] for row in rows] != [ids[key][:8] for key in order]:
                problems.append("the rows are not each job's line once: %r" % rows)
                return problems
            bars = [(row.find("["), row.find("]")) for row in rows[:3:2]]
            if bars[0] != bars[1] or -1 in bars[0]:
                problems.append("the bars are not in the same columns: %r" % bars)
            return problems

        widen_on_output, widen_state = widened()
        for label, reported, extra_env, on_output, columns in (
                ("the terminal's size", (COLUMNS, ROWS), {}, after(1.5), COLUMNS),
                ("COLUMNS where the terminal reports no size", (0, 0), {"COLUMNS": str(COLUMNS)},
                 after(1.5), COLUMNS),
                ("the terminal widened while watching", (COLUMNS, ROWS), {}, widen_on_output,
                 WIDER)):
            plant()
            status, terminal = run_watch(nm, host, home, [ids[key] for key in order], reported,
                                         extra_env, on_output)
            output = terminal.output
            shown = screen_of(output, terminal.resizes)
            expected = screen_of(final_text, columns=columns)
            problems = []
            if status != 3:
                problems.append("exit status %d, not 3" % status)
            if b"40.0%" not in output:
                problems.append("the running job's bar was not drawn")
            if terminal.resizes:
                if "drawn" not in widen_state:
                    problems.append("the board was not drawn again after the terminal widened")
                else:
                    problems += redrawn_problems(
                        screen_of(output[:widen_state["drawn"]], terminal.resizes))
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
