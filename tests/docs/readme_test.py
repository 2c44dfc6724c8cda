#!/usr/bin/env python3
"""The README shows what tavolin-nm prints: its sample reports are the program's own output.

    readme_test.py --readme README.md --nm NM --nm-fakes NM_WITH_TEST_SEAMS --host HOST

Each sample is made in a throwaway home whose path is then written as /Users/me, the home of the
README's examples; the managed-preferences sample comes from the test build, whose system
folders lie below a throwaway root.
"""

import argparse
import os
import plistlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

args = None  # the command line, parsed in main
SHOWN_HOME = "/Users/me"
JOB = "0123456789abcdef0123456789abcdef"
FAILED_STATUS = '{"state":"error","message":"Download failed."}'
FAILURE_LOG = """WARNING: Your yt-dlp version (2023.03.04) is older than 90 days!
ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: 'Not Found'>)
The downloader exited with status 1.
"""


def run(program, home, arguments, variables=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TAVOLIN_")}
    environment.update({"HOME": home, "NO_COLOR": "1"})
    environment.update(variables or {})
    result = subprocess.run([program] + arguments, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=120)
    return result.stdout.replace(home, SHOWN_HOME).splitlines()


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(args.readme, encoding="utf-8") as f:
            cls.lines = f.read().splitlines()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.work.name, "home")
        os.mkdir(self.home)

    def tearDown(self):
        self.work.cleanup()

    def assertShown(self, output):
        """output stands in the README as a block of its own lines, each with the same indent."""
        self.assertTrue(output)
        for at, line in enumerate(self.lines):
            if line.strip() != output[0].strip():
                continue
            indent = line[:len(line) - len(line.lstrip())]
            shown = self.lines[at:at + len(output)]
            if shown == [indent + printed if printed else "" for printed in output]:
                return
        self.fail("the README does not show:\n" + "\n".join(output))

    def test_the_report_with_nothing_installed(self):
        self.assertShown(run(args.nm, self.home, ["doctor"]))

    def chrome_policy_report(self, policies):
        """The Google Chrome policy check's lines, with the machine's managed preferences set to
        policies."""
        root = os.path.join(self.work.name, "system")
        managed = os.path.join(root, "Library", "Managed Preferences")
        os.makedirs(managed)
        with open(os.path.join(managed, "com.google.Chrome.plist"), "wb") as f:
            plistlib.dump(policies, f, fmt=plistlib.FMT_BINARY)
        report = run(args.nm_fakes, self.home, ["doctor"], {"TAVOLIN_TEST_PROGRAM_ROOT": root})
        report = [line.replace(root, "") for line in report]
        start = next(i for i, line in enumerate(report)
                     if line.startswith("problem  Google Chrome policy"))
        return report[start:start + 4]

    def test_a_policy_against_user_level_hosts(self):
        self.assertShown(self.chrome_policy_report({"NativeMessagingUserLevelHosts": False}))

    def test_a_policy_that_blocks_the_host(self):
        self.assertShown(self.chrome_policy_report({"NativeMessagingBlocklist": ["*"]}))

    def install(self):
        """An installation as install.command makes it, with tools that tell a version and list
        no encoders; returns the application folder."""
        package = os.path.join(self.work.name, "package")
        for tool in ["tools/yt-dlp", "tools/amd64/ffmpeg", "tools/amd64/ffprobe"]:
            os.makedirs(os.path.dirname(os.path.join(package, tool)), exist_ok=True)
            with open(os.path.join(package, tool), "w") as f:
                f.write("#!/bin/sh\necho 1.0\n")
        shutil.copy(args.host, os.path.join(package, "tavolin-host"))
        subprocess.run([os.path.join(package, "tavolin-host"), "install"], check=True,
                       env={"HOME": self.home, "PATH": os.environ["PATH"]})
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        shutil.copy(args.nm, os.path.join(app, "tavolin-nm"))
        return app

    def test_an_ffmpeg_without_the_videotoolbox_encoder(self):
        report = run(os.path.join(self.install(), "tavolin-nm"), self.home, ["doctor"])
        start = next(i for i, line in enumerate(report)
                     if line.startswith("problem  ffmpeg encoder"))
        self.assertShown(report[start:start + 5])

    def fail_job(self, app, job):
        """The job files of a download that failed with the README's log."""
        os.makedirs(app, exist_ok=True)
        for suffix, text in [(".status", FAILED_STATUS), (".directory", self.home),
                             (".lock", ""), (".log", FAILURE_LOG)]:
            with open(os.path.join(app, job + suffix), "w") as f:
                f.write(text)

    def test_a_failed_job_with_its_log(self):
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        self.fail_job(app, JOB)
        self.assertShown(run(args.nm, self.home, ["--host", args.host, "watch", JOB]))
        report = run(args.nm, self.home, ["doctor"])
        start = next(i for i, line in enumerate(report)
                     if line.startswith("ok       job files left behind"))
        self.assertShown(report[start:start + 3])

    def test_a_folder_macos_refused(self):
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        os.makedirs(app)
        with open(os.path.join(app, JOB + ".status"), "w") as f:
            f.write('{"state":"error","message":"tavolin Video Downloader cannot write to the '
                    'selected folder.","filesExist":false}')
        with open(os.path.join(app, JOB + ".log"), "w") as f:
            f.write("The work folder could not be made in the selected folder: mkdtemp "
                    f"{self.home}/Downloads/.tavolin-{JOB}-Ab12Cd: Operation not permitted\n")
        report = run(args.nm, self.home, ["doctor"])
        start = next(i for i, line in enumerate(report)
                     if line.startswith("ok       job files left behind"))
        self.assertShown(report[start:start + 4])

    def test_uninstall(self):
        # An installation with one failed job's files.
        app = self.install()
        self.fail_job(app, JOB)

        self.assertShown(run(os.path.join(app, "tavolin-nm"), self.home, ["uninstall"]))
        empty = os.path.join(self.work.name, "empty")
        os.mkdir(empty)
        self.assertShown(run(args.nm, empty, ["uninstall"])[1:])

    def test_every_command_is_listed(self):
        usage = run(args.nm, self.home, ["help"])
        commands = set()
        for line in usage:
            found = re.match(r'^  tavolin-nm (?:\[--host "CMD ARGS"\] )?([a-z-]+)', line)
            if found:
                commands.add(found.group(1))
        self.assertGreaterEqual(len(commands), 10, usage)
        listed = {m.group(1) for line in self.lines
                  for m in [re.match(r"^    tavolin-nm ([a-z-]+)", line)] if m}
        self.assertEqual(commands - listed, set())


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--nm-fakes", required=True)
    parser.add_argument("--host", required=True)
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
