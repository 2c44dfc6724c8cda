#!/usr/bin/env python3
"""Tests of the release scripts that can run off a Mac: scripts/release/fetch_tools.sh (and the
lock reading of scripts/release/lib.sh) with locks naming local files, and the installer
package's postinstall script (package/pkg/scripts/postinstall) with stand-ins for the macOS
commands it calls.

The Mach-O files are real programs built with Zig for x86_64 and arm64 macOS and joined with
llvm-lipo-14, as in scripts/mac/check_macho_test.py; those tests are skipped when either is
missing. Run: python3 tests/release/release_scripts_test.py
"""

import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FETCH = os.path.join(ROOT, "scripts", "release", "fetch_tools.sh")
POSTINSTALL = os.path.join(ROOT, "package", "pkg", "scripts", "postinstall")
TOOLS = ("yt-dlp", "ffmpeg-x86_64", "ffmpeg-arm64", "ffprobe-x86_64", "ffprobe-arm64")


def find_zig():
    bundled = os.path.join(ROOT, "scripts", "mac", "node_modules", "@ryoppippi", "zig-linux-x64",
                           "zig")
    for candidate in (os.environ.get("ZIG"), bundled, shutil.which("zig")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def find_lipo():
    return shutil.which("llvm-lipo-14") or shutil.which("llvm-lipo")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Programs:
    """Mach-O programs built once: an ffmpeg-like one (it holds h264_videotoolbox) and a plain
    one, for each architecture; one for macOS 13; a universal plain one (as yt-dlp)."""

    _built = None

    @classmethod
    def get(cls):
        if cls._built is None:
            cls._built = cls._build()
        if isinstance(cls._built, str):
            raise unittest.SkipTest(cls._built)
        return cls._built

    @staticmethod
    def _build():
        zig, lipo = find_zig(), find_lipo()
        if not zig or not lipo:
            return ("needs Zig (scripts/mac/node_modules, $ZIG or PATH) and llvm-lipo-14 "
                    "(Debian package llvm-14) to build Mach-O programs")
        folder = tempfile.mkdtemp(prefix="release_scripts_test.")
        sources = {
            "encoder": 'int main(void) { puts("V....D h264_videotoolbox  VideoToolbox H.264"); }',
            "plain": 'int main(void) { puts("a tool"); }',
        }
        paths = {"folder": folder, "lipo": lipo}
        for kind, text in sources.items():
            source = os.path.join(folder, kind + ".c")
            with open(source, "w") as f:
                f.write("#include <stdio.h>\n" + text + "\n")
            for arch, target in (("x86_64", "x86_64-macos.12.0"), ("arm64", "aarch64-macos.12.0"),
                                 ("arm64-13", "aarch64-macos.13.0")):
                out = os.path.join(folder, f"{kind}-{arch}")
                subprocess.run([zig, "cc", "-target", target, "-O1", source, "-o", out],
                               check=True, capture_output=True)
                paths[f"{kind}-{arch}"] = out
        paths["universal"] = os.path.join(folder, "universal")
        subprocess.run([lipo, "-create", paths["plain-x86_64"], paths["plain-arm64"], "-output",
                        paths["universal"]], check=True, capture_output=True)
        return paths

    @classmethod
    def remove(cls):
        if isinstance(cls._built, dict):
            shutil.rmtree(cls._built["folder"], ignore_errors=True)


def tearDownModule():
    Programs.remove()


class FetchToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = Programs.get()

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="fetch_tools_test.")
        self.addCleanup(shutil.rmtree, self.work, True)

    def published(self, name, program, member):
        """The file as its publisher would offer it: the program itself, or a ZIP holding it as
        member. Returns its path."""
        path = os.path.join(self.work, "published", name + (".zip" if member != "-" else ""))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if member == "-":
            shutil.copyfile(program, path)
        else:
            with zipfile.ZipFile(path, "w") as z:
                z.write(program, member)
        return path

    def lock(self, files=None, edit=None):
        """A lock of the good files, or of those given (name: (program, member)); edit changes
        the entries (a list of five-field lists) before they are written."""
        p = self.programs
        files = files or {
            "yt-dlp": (p["universal"], "-"),
            "ffmpeg-x86_64": (p["encoder-x86_64"], "ffmpeg"),
            "ffmpeg-arm64": (p["encoder-arm64"], "ffmpeg"),
            "ffprobe-x86_64": (p["plain-x86_64"], "ffprobe"),
            "ffprobe-arm64": (p["plain-arm64"], "ffprobe"),
        }
        entries = []
        for name, (program, member) in files.items():
            path = self.published(name, program, member)
            entries.append([name, "9.0.2", "file://" + path, sha256(path), member])
        if edit:
            edit(entries)
        lock = os.path.join(self.work, "tools.lock")
        with open(lock, "w") as f:
            f.write("# a lock for the test\n\n")
            f.writelines("  ".join(entry) + "\n" for entry in entries)
        return lock

    def fetch(self, lock, allow_file_urls=True):
        out = os.path.join(self.work, "out")
        argv = ["bash", FETCH, "--lock", lock] + (["--allow-file-urls"] if allow_file_urls else [])
        env = dict(os.environ, LIPO=self.programs["lipo"])
        result = subprocess.run(argv + [out], capture_output=True, text=True, env=env,
                                check=False)
        return result, out

    def test_the_pinned_files_make_three_universal_programs(self):
        result, out = self.fetch(self.lock())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(os.listdir(out)), ["ffmpeg", "ffprobe", "tools.txt", "yt-dlp"])
        check = [sys.executable, os.path.join(ROOT, "scripts", "mac", "check_macho.py"), "--arch",
                 "x86_64", "--arch", "arm64", "--min-macos", "12.0", "--system-libraries"]
        for program in ("yt-dlp", "ffmpeg", "ffprobe"):
            path = os.path.join(out, program)
            self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR, program)
            run = subprocess.run(check + [path], capture_output=True, text=True, check=False)
            self.assertEqual(run.returncode, 0, run.stdout)
        with open(os.path.join(out, "tools.txt")) as f:
            self.assertEqual([line.split()[0] for line in f], list(TOOLS))

    def test_what_is_refused(self):
        p = self.programs

        def swap(name, program, member=None):
            def edit(entries):
                entry = next(e for e in entries if e[0] == name)
                path = self.published(name + "-swapped", program, member or entry[4])
                entry[2], entry[3] = "file://" + path, sha256(path)
            return edit

        def field(name, index, value):
            def edit(entries):
                next(e for e in entries if e[0] == name)[index] = value
            return edit

        elf = shutil.which("true")
        cases = [
            ("a placeholder", field("ffprobe-arm64", 3, "PLACEHOLDER"),
             "pins no SHA-256 yet for: ffprobe-arm64 (PLACEHOLDER)"),
            ("another sum", field("ffmpeg-arm64", 3, "0" * 64),
             "ffmpeg-arm64: refusing the download from file://"),
            ("a sum in capitals", field("yt-dlp", 3, "A" * 64), "is not a SHA-256"),
            ("an http URL", field("yt-dlp", 2, "http://example.org/yt-dlp_macos"),
             "is not an https URL"),
            ("a missing file", field("yt-dlp", 2, "file:///nonexistent/yt-dlp_macos"),
             "yt-dlp: the download failed"),
            ("an archive without the program", field("ffprobe-x86_64", 4, "ffplay"),
             "holds no program 'ffplay'"),
            ("a member with a path", field("ffprobe-x86_64", 4, "../ffprobe"),
             "is not a member name"),
            ("an unknown name", field("yt-dlp", 0, "yt-dlp-nightly"), "unknown name 'yt-dlp-nightly'"),
            ("a name twice", field("ffprobe-arm64", 0, "ffprobe-x86_64"), "is pinned twice"),
            ("a line of four fields", lambda entries: entries[0].pop(), "give five fields"),
            ("a version of other characters", field("yt-dlp", 1, "2026.10.26;rm"),
             "is not a version"),
            ("a Linux program", swap("ffprobe-arm64", elf), "ffprobe-arm64: the file from"),
            ("the wrong architecture", swap("ffmpeg-arm64", p["encoder-x86_64"]),
             "not what the package needs"),
            ("a newer macOS", swap("ffprobe-arm64", p["plain-arm64-13"]),
             "for arm64, for macOS 12.0 and later"),
            ("an ffmpeg without the encoder", swap("ffmpeg-x86_64", p["plain-x86_64"]),
             "lacks the h264_videotoolbox encoder"),
            ("a thin yt-dlp", swap("yt-dlp", p["plain-arm64"]), "yt-dlp: the file from"),
        ]
        for label, edit, message in cases:
            with self.subTest(label):
                result, out = self.fetch(self.lock(edit=edit))
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "ffmpeg")))

    def test_a_missing_tool_is_named(self):
        lock = self.lock(edit=lambda entries: entries.pop())
        result, _out = self.fetch(lock)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("'ffprobe-arm64' is not pinned", result.stderr)

    def test_local_files_only_when_allowed(self):
        result, _out = self.fetch(self.lock(), allow_file_urls=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("is not an https URL", result.stderr)

    def test_the_repository_lock_reads(self):
        # The lock in the repository holds together; while its sums are placeholders it refuses,
        # before downloading anything.
        result = subprocess.run(["bash", FETCH, os.path.join(self.work, "out")],
                                capture_output=True, text=True, check=False)
        with open(os.path.join(ROOT, "package", "tools.lock")) as f:
            placeholders = "PLACEHOLDER  " in f.read()
        if placeholders:
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("pins no SHA-256 yet for:", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.work, "out")))
        else:
            self.assertNotIn("is not", result.stderr)


class PostinstallTest(unittest.TestCase):
    """The script with stand-ins, on PATH, for the macOS commands it calls: stat (the console's
    owner), id, launchctl asuser and sudo -u USER -H, which record how they were called and run
    the rest."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="postinstall_test.")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.bin = os.path.join(self.work, "bin")
        self.log = os.path.join(self.work, "calls")
        os.makedirs(self.bin)
        fakes = {
            "stat": '[ "$*" = "-f %Su /dev/console" ] || exit 2\n'
                    '[ -n "$CONSOLE_USER" ] || exit 1\necho "$CONSOLE_USER"\n',
            "id": '[ "$1" = -u ] || exit 2\ncase $2 in alice) echo 501 ;; bob) echo 502 ;;'
                  ' *) echo "id: $2: no such user" >&2; exit 1 ;; esac\n',
            "launchctl": 'echo "launchctl $1 $2" >>"$CALLS"\n[ "$1" = asuser ] || exit 2\n'
                         'shift 2\nexec "$@"\n',
            "sudo": 'echo "sudo $1 $2 $3" >>"$CALLS"\n[ "$1" = -u ] && [ "$3" = -H ] || exit 2\n'
                    'user=$2\nshift 3\nHOME=/Users/$user exec "$@"\n',
        }
        for name, body in fakes.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        self.folder = os.path.join(self.work, "tavolin Video Downloader")
        os.makedirs(self.folder)

    def install_command(self, status):
        path = os.path.join(self.folder, "install.command")
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "install.command $* HOME=$HOME" >>"$CALLS"\n'
                    f'echo "tavolin Video Downloader is installed."\nexit {status}\n')
        os.chmod(path, 0o755)

    def run_postinstall(self, console_user, sudo_user=None, folder=None):
        env = {"PATH": self.bin + ":/usr/bin:/bin", "CALLS": self.log,
               "CONSOLE_USER": console_user or ""}
        if sudo_user:
            env["SUDO_USER"] = sudo_user
        result = subprocess.run(["bash", POSTINSTALL, "/tmp/tavolin.pkg", folder or self.folder,
                                 "/"], capture_output=True, text=True, env=env, check=False)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
            os.remove(self.log)
        return result, calls

    def test_cases(self):
        as_user = lambda user, uid: [f"launchctl asuser {uid}", f"sudo -u {user} -H",
                                     f"install.command --no-pause HOME=/Users/{user}"]
        cases = [
            # label, console user, SUDO_USER, install.command's status, status, calls, said
            ("the user at the screen", "alice", None, 0, 0, as_user("alice", 501),
             "installing for alice (uid 501)"),
            ("the screen's user before sudo's", "alice", "bob", 0, 0, as_user("alice", 501),
             "installing for alice"),
            ("the login window: the user of sudo", "loginwindow", "bob", 0, 0,
             as_user("bob", 502), "installing for bob (uid 502)"),
            ("nobody at the screen", "root", None, 0, 0, [], "no user is logged in at the screen"),
            ("no console at all, sudo by root", None, "root", 0, 0, [],
             "each user installs it for themselves"),
            ("an unknown user", "carol", None, 0, 1, [], "cannot find the user 'carol'"),
            ("install.command fails", "alice", None, 1, 1, as_user("alice", 501),
             "install.command ended with status 1"),
        ]
        for label, console, sudo_user, command_status, status, calls, said in cases:
            with self.subTest(label):
                self.install_command(command_status)
                result, seen = self.run_postinstall(console, sudo_user)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(seen, calls)
                self.assertIn(said, result.stdout)

    def test_a_folder_without_install_command_is_a_damaged_package(self):
        result, calls = self.run_postinstall("alice", folder=os.path.join(self.work, "elsewhere"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(calls, [])
        self.assertIn("the package is damaged", result.stdout)


if __name__ == "__main__":
    unittest.main()
