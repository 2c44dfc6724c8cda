#!/usr/bin/env python3
"""The package ZIP as a user meets it: unpacked with modes, as Archive Utility does, then
install.command started from another working folder with a throwaway HOME.

    package_test.py --zip ZIP --host HOST --yt-dlp P --ffmpeg P --ffprobe P
                    --origin O --origin O --origin O [--nm NM]

HOST and the tool paths are what the package was built from; the origins are the host's allowed
origins in manifest order; --nm says that tavolin-nm is in the package.
"""

import argparse
import contextlib
import fcntl
import os
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zipfile

TOP = "tavolin Video Downloader"
HOST_NAME = "com.tavolin.video_downloader_macos"
APP = "Library/Application Support/TavolinVideoDownloader"
MANIFEST_FOLDERS = {
    "Chrome": "Library/Application Support/Google/Chrome/NativeMessagingHosts",
    "Edge": "Library/Application Support/Microsoft Edge/NativeMessagingHosts",
}
# Two of the other browsers the host can be registered with.
OTHER_MANIFEST_FOLDERS = {
    "Chromium": "Library/Application Support/Chromium/NativeMessagingHosts",
    "Brave": "Library/Application Support/BraveSoftware/Brave-Browser/NativeMessagingHosts",
}
MISSING_FFMPEG = "Missing ffmpeg. Extract the complete tavolin Video Downloader ZIP and try again."

args = None  # the command line, parsed in main


def read(path):
    with open(path, "rb") as f:
        return f.read()


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def extract_with_modes(zip_path, destination):
    """Unpacks as Archive Utility does: each entry, then the Unix mode stored with it."""
    with zipfile.ZipFile(zip_path) as archive:
        for info in archive.infolist():
            path = archive.extract(info, destination)
            mode = (info.external_attr >> 16) & 0o7777
            if mode:
                os.chmod(path, mode)


def package_files():
    """Each file of the package, by its path in the package, with the file it was built from."""
    files = {
        "tavolin-host": args.host,
        "tools/yt-dlp": args.yt_dlp,
        "tools/amd64/ffmpeg": args.ffmpeg,
        "tools/amd64/ffprobe": args.ffprobe,
        "install.command": None,
    }
    if args.nm:
        files["tavolin-nm"] = args.nm
    return files


# The problems that Debian's tools, packed here, always have: its yt-dlp is older than the 90 days
# the doctor allows, and its ffmpeg, a Linux build, has no VideoToolbox encoder. Each by the start
# of its status line, and for the encoder the whole line.
DEBIAN_TOOL_PROBLEMS = ("problem  yt-dlp age:", "problem  ffmpeg encoder: no h264_videotoolbox\n")


def problems_of(report):
    """The doctor's problems, each its status line with the lines indented under it, leaving out
    those that Debian's tools always have (DEBIAN_TOOL_PROBLEMS)."""
    checks = []
    for line in report.splitlines():
        if line.startswith(" ") and checks:
            checks[-1] += "\n" + line.strip()
        else:
            checks.append(line)
    return [c for c in checks
            if c.startswith("problem  ") and not (c + "\n").startswith(DEBIAN_TOOL_PROBLEMS)]


def prose(text):
    """The words of install.command's output, each one space apart: what it says, whatever width
    its lines are wrapped to."""
    return " ".join(text.split())


def write_program(path, script):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(path, 0o700)


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.umask(0o022)
        cls.work = tempfile.mkdtemp(prefix="tavolin-package-")
        extract_with_modes(args.zip, os.path.join(cls.work, "finder"))
        cls.package = os.path.join(cls.work, "finder", TOP)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def folder(self, name):
        path = tempfile.mkdtemp(prefix=name + "-", dir=self.work)
        return path

    def environment(self, home):
        env = dict(os.environ, HOME=home, LC_ALL="C")
        for name in ("CDPATH", "COLUMNS", "LINES"):  # COLUMNS sets the width that prose wraps to
            env.pop(name, None)
        return env

    def install(self, command, home, cwd, *extra):
        """Runs install.command as Terminal would, but with no terminal to wait on."""
        return subprocess.run([command, *extra], cwd=cwd, env=self.environment(home),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=120)

    def installed_with_nm(self):
        """A fresh HOME with the package installed by install.command: (home, application
        folder). Skips the test when the package has no tavolin-nm."""
        if not args.nm:
            self.skipTest("tavolin-nm is not in this package")
        home = self.folder("home")
        r = self.install(os.path.join(self.package, "install.command"), home,
                         self.folder("elsewhere"))
        self.assertEqual(r.returncode, 0, r.stdout)
        return home, os.path.join(home, APP)

    def expected_manifest(self, home):
        origins = ",".join('"%s"' % origin for origin in args.origin)
        return ('{"allowed_origins":[%s],"description":"tavolin Video Downloader for macOS",'
                '"name":"%s","path":"%s/%s/tavolin-host","type":"stdio"}'
                % (origins, HOST_NAME, home, APP)).encode()

    def check_installed(self, home, package):
        app = os.path.join(home, APP)
        manifest = self.expected_manifest(home)
        files = {  # path below HOME: (mode, content)
            APP + "/tavolin-host": (0o700, read(os.path.join(package, "tavolin-host"))),
            APP + "/bin/yt-dlp": (0o700, read(os.path.join(package, "tools/yt-dlp"))),
            APP + "/bin/ffmpeg": (0o700, read(os.path.join(package, "tools/amd64/ffmpeg"))),
            APP + "/bin/ffprobe": (0o700, read(os.path.join(package, "tools/amd64/ffprobe"))),
        }
        if os.path.exists(os.path.join(package, "tavolin-nm")):
            files[APP + "/tavolin-nm"] = (0o700, read(os.path.join(package, "tavolin-nm")))
        for folder in MANIFEST_FOLDERS.values():
            files[folder + "/" + HOST_NAME + ".json"] = (0o600, manifest)
        self.assertEqual(files_below(home), set(files), "exactly these files, no leftovers")
        for path, (mode, content) in files.items():
            with self.subTest(path=path):
                self.assertEqual(oct(mode_of(os.path.join(home, path))), oct(mode))
                self.assertTrue(read(os.path.join(home, path)) == content, "content differs")
        folders = {os.path.join(app, "bin"): 0o700}
        for folder in MANIFEST_FOLDERS.values():
            folders[os.path.join(home, folder)] = 0o755
        for path, mode in folders.items():
            with self.subTest(path=path):
                self.assertEqual(oct(mode_of(path)), oct(mode))

    def test_zip_holds_the_package_with_execute_bits(self):
        expected = package_files()
        with zipfile.ZipFile(args.zip) as archive:
            infos = {info.filename: info for info in archive.infolist() if not info.is_dir()}
            self.assertTrue(all(name.startswith(TOP + "/") for name in archive.namelist()),
                            archive.namelist())
        self.assertEqual(set(infos), {TOP + "/" + name for name in expected})
        for name, source in expected.items():
            with self.subTest(name=name):
                self.assertEqual(oct(infos[TOP + "/" + name].external_attr >> 16 & 0o7777),
                                 oct(0o755))
                self.assertEqual(oct(mode_of(os.path.join(self.package, name))), oct(0o755))
                if source is not None:
                    self.assertTrue(read(os.path.join(self.package, name)) == read(source),
                                    "the package's copy differs from " + source)

        # Info-ZIP's unzip restores the same modes.
        if shutil.which("unzip"):
            unzipped = self.folder("unzip")
            subprocess.run(["unzip", "-q", args.zip, "-d", unzipped], check=True, timeout=120)
            for name in expected:
                with self.subTest(unzip=name):
                    self.assertEqual(oct(mode_of(os.path.join(unzipped, TOP, name))), oct(0o755))

    def test_installs_when_started_from_another_folder_and_again(self):
        elsewhere = self.folder("elsewhere")
        absolute = os.path.join(self.package, "install.command")
        cases = {
            "absolute path": absolute,
            "relative path": os.path.relpath(absolute, elsewhere),
        }
        for case, command in cases.items():
            with self.subTest(case=case):
                home = self.folder("home")
                for attempt in ("first", "again"):
                    r = self.install(command, home, elsewhere)
                    self.assertEqual(r.returncode, 0, "%s run:\n%s" % (attempt, r.stdout))
                    self.assertIn("is installed", r.stdout)
                    self.assertIn(os.path.join(home, APP), r.stdout)
                    self.assertIn("reopen Chrome or Edge", r.stdout)
                    installed_nm = os.path.join(home, APP, "tavolin-nm")
                    self.assertEqual("The support tool is at\n  %s\n" % installed_nm in r.stdout,
                                     bool(args.nm), r.stdout)
                    self.assertEqual('"%s" doctor' % installed_nm in r.stdout, bool(args.nm),
                                     r.stdout)
                    self.assertNotIn(self.package + "/tavolin-nm", r.stdout)
                    self.assertNotIn("Press Return", r.stdout, "no terminal, so no prompt")
                    self.assertNotIn("Rosetta", r.stdout)
                    self.assertNotIn("failed when asked for its version", r.stdout)
                    self.check_installed(home, self.package)
                if args.nm:
                    doctor = subprocess.run(
                        [os.path.join(home, APP, "tavolin-nm"), "doctor"], cwd=elsewhere,
                        env=self.environment(home), stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                        timeout=120)
                    self.assertEqual(problems_of(doctor.stdout), [], doctor.stdout)

    def test_a_support_tool_that_cannot_be_copied_is_said_and_the_rest_installed(self):
        if not args.nm:
            self.skipTest("tavolin-nm is not in this package")
        home = self.folder("home")
        app = os.path.join(home, APP)
        # A folder in the support tool's place: the copy cannot replace it.
        os.makedirs(os.path.join(app, "tavolin-nm", "inside"))
        r = self.install(os.path.join(self.package, "install.command"), home,
                         self.folder("elsewhere"))
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("is installed", r.stdout)
        self.assertIn("But the support tool tavolin-nm could not be copied to\n  %s\n"
                      % os.path.join(app, "tavolin-nm"), r.stdout)
        self.assertIn("  a folder is in its place\n", r.stdout)
        self.assertNotIn("The support tool is at", r.stdout)
        # The hints name the package's copy, which is there to run.
        self.assertIn('"%s" doctor' % os.path.join(self.package, "tavolin-nm"), r.stdout)
        self.assertNotIn('"%s" doctor' % os.path.join(app, "tavolin-nm"), r.stdout)
        self.assertEqual(os.listdir(os.path.join(app, "tavolin-nm")), ["inside"])
        self.assertEqual([name for name in os.listdir(app) if name.startswith(".tavolin-")], [],
                         "no temporary copy left behind")
        self.assertTrue(read(os.path.join(app, "tavolin-host")) ==
                        read(os.path.join(self.package, "tavolin-host")))
        for folder in MANIFEST_FOLDERS.values():
            self.assertTrue(os.path.isfile(os.path.join(home, folder, HOST_NAME + ".json")))

    def test_the_installed_support_tool_uninstalls_what_was_installed(self):
        home, app = self.installed_with_nm()
        installed_nm = os.path.join(app, "tavolin-nm")
        chrome = os.path.join(home, MANIFEST_FOLDERS["Chrome"], HOST_NAME + ".json")
        # Registered with two more browsers, as tavolin-nm registers the host with them.
        for folder in OTHER_MANIFEST_FOLDERS.values():
            os.makedirs(os.path.join(home, folder))
            shutil.copy(chrome, os.path.join(home, folder, HOST_NAME + ".json"))
        # A finished download: its job files, its video, and the work folder its worker left
        # when it was killed.
        job = "0123456789abcdef0123456789abcdef"
        destination = os.path.join(home, "Movies", "Saved")
        os.makedirs(os.path.join(destination, ".tavolin-%s-Ab12Cd" % job))
        with open(os.path.join(destination, ".tavolin-%s-Ab12Cd" % job, "v.part"), "wb") as f:
            f.write(b"p" * 100)
        with open(os.path.join(destination, "clip 20240501-1234567890.mp4"), "wb") as f:
            f.write(b"the video")
        job_files = {
            job + ".status": '{"state":"done","filesExist":true}',
            job + ".directory": destination,
            job + ".lock": "",
        }
        for name, content in job_files.items():
            with open(os.path.join(app, name), "w") as f:
                f.write(content)

        def uninstall(nm, *extra):
            return subprocess.run([nm, "uninstall", *extra], cwd=self.folder("elsewhere"),
                                  env=self.environment(home), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=120)

        r = uninstall(installed_nm)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        manifests = [os.path.join(home, folder, HOST_NAME + ".json")
                     for folder in [*MANIFEST_FOLDERS.values(), *OTHER_MANIFEST_FOLDERS.values()]]
        removed = [*manifests, os.path.join(app, "tavolin-host"), installed_nm,
                   *(os.path.join(app, "bin", tool) for tool in ("yt-dlp", "ffmpeg", "ffprobe")),
                   os.path.join(app, "bin")]
        self.assertEqual(r.stdout.splitlines(), [
            "tavolin-nm uninstall: " + app,
            *("removed " + path for path in removed),
            "kept 3 job files in %s; tavolin-nm is no longer installed to remove them: run "
            "uninstall --all with the package's tavolin-nm, or remove the folder by hand:" % app,
            "  rm -rf \"%s\"" % app,
            "tavolin Video Downloader is uninstalled; the videos it saved stay where they are",
        ])
        self.assertEqual(files_below(home), {
            *(os.path.join(APP, name) for name in job_files),
            "Movies/Saved/clip 20240501-1234567890.mp4",
            "Movies/Saved/.tavolin-%s-Ab12Cd/v.part" % job,
        })
        for folder in [*MANIFEST_FOLDERS.values(), *OTHER_MANIFEST_FOLDERS.values()]:
            self.assertTrue(os.path.isdir(os.path.join(home, folder)), "the browser's folder")

        # The installed copy has gone with the rest; the package's copy takes the job files.
        r = uninstall(os.path.join(self.package, "tavolin-nm"), "--all")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines(), [
            "tavolin-nm uninstall: " + app,
            "removed work folder %s/.tavolin-%s-Ab12Cd (100 B)" % (destination, job),
            "removed 3 job files from " + app,
            "removed " + app,
            "tavolin Video Downloader is uninstalled; the videos it saved stay where they are",
        ])
        self.assertEqual(files_below(home), {"Movies/Saved/clip 20240501-1234567890.mp4"})
        self.assertFalse(os.path.lexists(app))

    def test_the_doctor_names_each_fault_planted_in_an_installation(self):
        home, app = self.installed_with_nm()
        chrome = os.path.join(home, MANIFEST_FOLDERS["Chrome"], HOST_NAME + ".json")
        edge = os.path.join(home, MANIFEST_FOLDERS["Edge"], HOST_NAME + ".json")

        def doctor():
            return subprocess.run([os.path.join(self.package, "tavolin-nm"), "doctor"],
                                  env=self.environment(home), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=120)

        def replace_in(path, old, new):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new))

        ffprobe = os.path.join(app, "bin", "ffprobe")
        # Each fault: how to plant it, how to take it back, and what its problem line names.
        faults = {
            "a manifest removed": (lambda: os.rename(chrome, chrome + ".away"),
                                   lambda: os.rename(chrome + ".away", chrome),
                                   ["problem  Google Chrome manifest:", "missing",
                                    "Specified native messaging host not found."]),
            "a tool not executable": (lambda: os.chmod(ffprobe, 0o644),
                                      lambda: os.chmod(ffprobe, 0o700),
                                      ["problem  tool ffprobe:", "not executable"]),
            "a wrong path in a manifest": (
                lambda: replace_in(edge, os.path.join(app, "tavolin-host"), "/nowhere/host"),
                lambda: replace_in(edge, "/nowhere/host", os.path.join(app, "tavolin-host")),
                ["problem  Microsoft Edge manifest:", "/nowhere/host",
                 "Specified native messaging host not found."]),
            "the folder not writable": (lambda: os.chmod(app, 0o500),
                                        lambda: os.chmod(app, 0o700),
                                        ["problem  application folder:", "cannot write"]),
        }
        self.assertEqual(problems_of(doctor().stdout), [])
        for fault, (plant, take_back, named) in faults.items():
            with self.subTest(fault=fault):
                plant()
                try:
                    report = doctor()
                finally:
                    take_back()
                self.assertEqual(report.returncode, 1, report.stdout)
                problems = problems_of(report.stdout)
                self.assertEqual(len(problems), 1, report.stdout)
                for part in named:
                    self.assertIn(part, problems[0])
        healthy = doctor()
        self.assertEqual(problems_of(healthy.stdout), [], healthy.stdout)

    def test_a_broken_package_says_what_to_do_and_installs_nothing(self):
        def remove(name):
            return lambda package: os.remove(os.path.join(package, name))

        def not_executable(package):
            os.chmod(os.path.join(package, "tavolin-host"), 0o644)

        cases = [  # (what is broken, how, what the user is told)
            ("ffmpeg missing", remove("tools/amd64/ffmpeg"), MISSING_FFMPEG),
            ("ffmpeg empty", lambda p: open(os.path.join(p, "tools/amd64/ffmpeg"), "wb").close(),
             MISSING_FFMPEG),
            ("host missing", remove("tavolin-host"),
             "Extract the complete tavolin Video Downloader ZIP and try again."),
            ("host not executable", not_executable, "Extract the ZIP again"),
        ]
        elsewhere = self.folder("elsewhere")
        for case, breakage, told in cases:
            with self.subTest(case=case):
                package = os.path.join(self.folder("broken"), TOP)
                shutil.copytree(self.package, package)
                breakage(package)
                home = self.folder("home")
                r = self.install(os.path.join(package, "install.command"), home, elsewhere)
                self.assertNotEqual(r.returncode, 0, r.stdout)
                self.assertIn("did not", r.stdout)
                self.assertIn(told, prose(r.stdout))
                self.assertEqual(os.listdir(home), [])

    def test_a_home_that_is_not_an_absolute_path_installs_nothing_anywhere(self):
        command = os.path.join(self.package, "install.command")
        packaged = files_below(self.package)
        for home in (None, "", "home", "./home", "~/x"):  # None: HOME unset
            with self.subTest(home=home):
                elsewhere = self.folder("elsewhere")
                env = self.environment("")
                if home is None:
                    del env["HOME"]
                else:
                    env["HOME"] = home
                r = subprocess.run([command], cwd=elsewhere, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   timeout=120)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("did not start: HOME is not set or not an absolute path", r.stdout)
                self.assertEqual(os.listdir(elsewhere), [])
                self.assertEqual(files_below(self.package), packaged)

    def test_a_tool_that_cannot_run_is_named_after_the_installation(self):
        doctor = "tavolin-nm\" doctor" if args.nm else "Extract the complete"
        cases = [  # (tool, its stand-in, what the user is told, what they are not told)
            # What a shell prints on an Apple Silicon Mac without Rosetta for an x86-64 program.
            ("tools/amd64/ffmpeg",
             "#!/bin/sh\necho \"$0: Bad CPU type in executable\" >&2\nexit 126\n",
             ["this Mac needs Rosetta", "macOS refused: ffmpeg,",
              "softwareupdate --install-rosetta --agree-to-license", "open any Intel app"],
             ["failed when asked"]),
            ("tools/amd64/ffprobe",
             "#!/bin/sh\necho 'ffprobe: cannot load libavformat' >&2\nexit 1\n",
             ["a tool failed when asked for its version: ffprobe (status 1).", doctor],
             ["Rosetta"]),
        ]
        elsewhere = self.folder("elsewhere")
        for tool, stand_in, told, not_told in cases:
            with self.subTest(tool=tool):
                package = os.path.join(self.folder("package"), TOP)
                shutil.copytree(self.package, package)
                with open(os.path.join(package, tool), "w") as f:
                    f.write(stand_in)
                home = self.folder("home")
                r = self.install(os.path.join(package, "install.command"), home, elsewhere)
                # Installed, but downloads cannot work: the status says so.
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("is installed", r.stdout)
                for part in told:
                    self.assertIn(part, prose(r.stdout))
                for part in not_told:
                    self.assertNotIn(part, prose(r.stdout))
                self.check_installed(home, package)

    def test_an_installed_yt_dlp_newer_than_the_package_s_is_said_before_installing(self):
        package = os.path.join(self.folder("package"), TOP)
        shutil.copytree(self.package, package)
        command = os.path.join(package, "install.command")
        home = self.folder("home")
        installed_yt_dlp = os.path.join(home, APP, "bin", "yt-dlp")
        update = '  "%s" update-tools' % os.path.join(home, APP, "tavolin-nm")
        cases = [  # (the package's yt-dlp version, the installed one's, whether it is said)
            ("2023.03.04", "2026.12.20", True),
            ("2026.10.26", "2026.10.26.1", True),  # a second release on the same day
            ("2026.10.26.9", "2026.10.26.10", True),  # compared as numbers, not as text
            ("2026.01.09", "2026.01.10", True),
            ("2026.10.26.10", "2026.10.26.9", False),
            ("2023.03.04", "2023.03.04", False),
            ("2026.12.20", "2023.03.04", False),
            ("2023.03.04", "2026.13.01", False),  # no such month
            ("2023.03.04", "2026.12.20-dev", False),
            ("2023.03.04", "", False),
            ("stable", "2026.12.20", False),
        ]
        for package_version, installed_version, said in cases:
            with self.subTest(package=package_version, installed=installed_version):
                write_program(os.path.join(package, "tools/yt-dlp"),
                              "echo '%s'\n" % package_version)
                write_program(installed_yt_dlp, "echo '%s'\n" % installed_version)
                r = self.install(command, home, self.folder("elsewhere"))
                self.assertEqual(r.returncode, 0, r.stdout)
                installed = r.stdout.index("tavolin Video Downloader is installed.")
                note = ("Note: the yt-dlp installed now, version %s, is newer than this package's"
                        " %s, and installing puts the package's in its place."
                        % (installed_version, package_version))
                if said:
                    self.assertLess(r.stdout.index("Note: the yt-dlp installed now"), installed)
                    self.assertIn(note, prose(r.stdout))
                    self.assertIn("yt-dlp %s or newer back:" % installed_version, prose(r.stdout))
                    # Once before installing, and once among the hints at the end.
                    lines = r.stdout.splitlines()
                    self.assertEqual(lines.count(update), 2 if args.nm else 0, r.stdout)
                    if args.nm:
                        self.assertLess(r.stdout.index(update), installed, r.stdout)
                else:
                    self.assertNotIn("update-tools", r.stdout)
                    self.assertNotIn("newer", r.stdout)
                self.assertTrue(read(installed_yt_dlp) ==
                                read(os.path.join(package, "tools/yt-dlp")))

    def test_the_shell_profile_line_finds_the_installed_support_tool_when_pasted(self):
        if not args.nm:
            self.skipTest("tavolin-nm is not in this package")
        home = os.path.join(self.folder("home"), "a home")  # a space beside Application Support's
        os.mkdir(home)
        installed_nm = os.path.join(home, APP, "tavolin-nm")
        command = os.path.join(self.package, "install.command")
        r = self.install(command, home, self.folder("elsewhere"))
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("add this line to the file .zprofile in your home folder (for bash:"
                      " .bash_profile), then open a new Terminal window:", prose(r.stdout))
        exports = [line for line in r.stdout.splitlines() if "export PATH=" in line]
        self.assertEqual(len(exports), 1, r.stdout)
        self.assertTrue(exports[0].startswith("  export PATH="), r.stdout)
        env = dict(self.environment(home), PATH="/usr/bin:/bin")
        pasted = subprocess.run(["bash", "-c", exports[0] + "\ncommand -v tavolin-nm"], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual((pasted.stdout, pasted.stderr), (installed_nm + "\n", ""))

        # Once the folder is on the search path, the line is not offered again.
        env["PATH"] = os.path.dirname(installed_nm) + ":" + env["PATH"]
        r = subprocess.run([command], cwd=self.folder("elsewhere"), env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertNotIn("export PATH=", r.stdout)
        self.assertIn('  "%s" doctor\n' % installed_nm, r.stdout)

    def test_prose_wraps_to_the_terminal_and_commands_and_paths_stay_whole(self):
        if not args.nm:
            self.skipTest("tavolin-nm is not in this package")
        home = self.folder("home")
        app = os.path.join(home, APP)
        installed_nm = os.path.join(app, "tavolin-nm")
        broken = os.path.join(self.folder("broken"), TOP)
        shutil.copytree(self.package, broken)
        os.remove(os.path.join(broken, "tools/amd64/ffmpeg"))
        # Every line of a successful installation over a newer yt-dlp that is to be copied whole.
        whole = ["  " + self.package, "  " + app,
                 *("  %s/%s/%s.json" % (home, folder, HOST_NAME)
                   for folder in MANIFEST_FOLDERS.values()),
                 "  " + installed_nm,
                 *('  "%s" %s' % (installed_nm, step) for step in ("update-tools", "doctor",
                                                                  "uninstall")),
                 '  export PATH="$HOME/Library/Application Support/TavolinVideoDownloader:$PATH"']
        cases = [  # (the terminal's columns: None for none, 0 for none told; COLUMNS; width)
            (80, None, 80),
            (40, None, 40),
            (None, None, 80),
            (0, None, 80),
            (None, "40", 40),
            (80, "40", 40),
            (40, "40x", 40),
            (40, "0", 40),
        ]
        for columns, columns_variable, width in cases:
            with self.subTest(terminal=columns, COLUMNS=columns_variable):
                env = self.environment(home)
                if columns_variable is not None:
                    env["COLUMNS"] = columns_variable
                write_program(os.path.join(app, "bin", "yt-dlp"), "echo 2099.12.31\n")
                status, shown = self.run_with_columns(self.package, columns, env)
                self.assertEqual(status, 0, shown)
                lines = shown.splitlines()
                for line in whole:
                    self.assertIn(line, lines, shown)
                said = [line for line in lines if line and line not in whole]
                self.assertEqual([line for line in said if len(line) > width], [], shown)
                self.assertEqual([line for line in said if line.startswith(" ")], [], shown)
                # Wrapped to that width, not to a narrower one.
                self.assertGreater(max(len(line) for line in said), width - 16, shown)

                # The installer's own message, as a paragraph indented by two spaces.
                status, shown = self.run_with_columns(broken, columns, env)
                self.assertEqual(status, 1, shown)
                lines = shown.splitlines()
                start = lines.index("The installation did not complete.") + 2  # and a blank
                message = lines[start:lines.index("", start)]
                self.assertEqual(prose("\n".join(message)), MISSING_FFMPEG, shown)
                for line in message:
                    self.assertLessEqual(len(line), width, shown)
                    self.assertTrue(line.startswith("  ") and line[2] != " ", shown)
                self.assertGreater(len(message), 1, shown)

    def test_waits_for_return_only_in_a_terminal_without_no_pause(self):
        command = os.path.join(self.package, "install.command")
        for extra, waits in (([], True), (["--no-pause"], False)):
            with self.subTest(arguments=extra):
                home = self.folder("home")
                with self.on_terminal([command, *extra], self.environment(home)) as (primary, p):
                    shown = self.read_terminal(primary, p, "Press Return" if waits else None)
                    if waits:
                        self.assertIsNone(p.poll(), "ended without waiting:\n" + shown)
                        os.write(primary, b"\n")
                    self.assertEqual(p.wait(timeout=60), 0, shown)
                    self.assertIn("is installed", shown + self.read_terminal(primary, p, None))

    @contextlib.contextmanager
    def on_terminal(self, command, env, columns=None):
        """Starts command in a session of its own with a new terminal as its input and output,
        `columns` wide when given: (the terminal's primary side, the process). The process is
        killed if it is still running at the end, and the terminal closed."""
        primary, secondary = os.openpty()
        p = None
        try:
            if columns:
                fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            p = subprocess.Popen(command, cwd=self.folder("elsewhere"), env=env, stdin=secondary,
                                 stdout=secondary, stderr=secondary, start_new_session=True)
            os.close(secondary)
            secondary = None
            yield primary, p
        finally:
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
            os.close(primary)
            if secondary is not None:
                os.close(secondary)

    def run_with_columns(self, package, columns, env):
        """Runs the package's install.command --no-pause with a terminal `columns` wide as its
        input and output (0: a terminal that tells no size), or, for None, with no terminal:
        (status, what it shows)."""
        command = [os.path.join(package, "install.command"), "--no-pause"]
        if columns is None:
            r = subprocess.run(command, cwd=self.folder("elsewhere"), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=120)
            return r.returncode, r.stdout
        with self.on_terminal(command, env, columns) as (primary, p):
            shown = self.read_terminal(primary, p, None)
            return p.wait(timeout=60), shown.replace("\r\n", "\n")

    @staticmethod
    def read_terminal(primary, process, until):
        """What the terminal shows: up to the text `until`, or until the process has ended."""
        shown = b""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if until is not None and until.encode() in shown:
                break
            ready, _, _ = select.select([primary], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(primary, 4096)
                except OSError:  # every holder of the terminal's other end is gone
                    break
                if not chunk:
                    break
                shown += chunk
            elif until is None and process.poll() is not None:
                break
        return shown.decode(errors="replace")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--yt-dlp", required=True)
    parser.add_argument("--ffmpeg", required=True)
    parser.add_argument("--ffprobe", required=True)
    parser.add_argument("--origin", action="append", required=True)
    parser.add_argument("--nm")
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
