#!/usr/bin/env python3
"""The README and the documents under docs/ show what tavolin-nm prints: their sample reports are
the program's own output, and their links lead somewhere.

    readme_test.py --readme README.md [--docs DOCS] --nm NM --nm-fakes NM_WITH_TEST_SEAMS \
                   --host HOST

The documents are README.md and every markdown file below DOCS (by default the docs folder beside
the README); a sample may stand in any of them. Each sample is made in a throwaway home whose path
is then written as /Users/me, the home of the examples: a folder /tmp/XXXX, as long as /Users/me,
so that the reports, printed to a pipe and so wrapped at 80 columns, wrap as they do in the
documents. A sample of one check is its block: its status line and the indented lines below it.
The managed-preferences sample comes from the test build, whose system folders lie below a
throwaway root. Every link from one document to a file of the repository must name a file that
exists and, with a #fragment, a heading in it; the README must link every document under DOCS.
"""

import argparse
import os
import plistlib
import random
import re
import shutil
import string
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


def make_home():
    """A new folder /tmp/XXXX, XXXX four capital letters: as long as SHOWN_HOME, so that lines
    wrap alike once it is written as SHOWN_HOME, and unlike any name tempfile makes."""
    while True:
        home = "/tmp/" + "".join(random.choice(string.ascii_uppercase) for _ in range(4))
        try:
            os.mkdir(home)
            return home
        except FileExistsError:
            continue


def run(program, home, arguments, variables=None):
    """What the tavolin-nm program prints to a pipe, which it wraps at 80 columns, with home shown
    as SHOWN_HOME. PATH finds it first as tavolin-nm, as it does once the line that install.command
    prints is in the user's profile, so that its hints name it so."""
    with tempfile.TemporaryDirectory() as folder:
        os.symlink(os.path.abspath(program), os.path.join(folder, "tavolin-nm"))
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith("TAVOLIN_") and k != "COLUMNS"}
        environment.update({"HOME": home, "NO_COLOR": "1",
                            "PATH": folder + os.pathsep + os.environ["PATH"]})
        environment.update(variables or {})
        result = subprocess.run([program] + arguments, env=environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=120)
    return result.stdout.replace(home, SHOWN_HOME).splitlines()


def block(report, start):
    """The lines of report from the first that begins with start up to the next line that is not
    indented: one check's status line and what it found."""
    at = next(i for i, line in enumerate(report) if line.startswith(start))
    end = next((i for i in range(at + 1, len(report)) if not report[i].startswith(" ")),
               len(report))
    return report[at:end]


def documents():
    """The README's path, then every markdown file below the docs folder, in name order."""
    found = [os.path.abspath(args.readme)]
    for folder, subfolders, names in os.walk(args.docs):
        subfolders.sort()
        found += [os.path.abspath(os.path.join(folder, name)) for name in sorted(names)
                  if name.endswith(".md")]
    return found


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# A link's text holds no brackets and stays short; its target holds no blank or parenthesis.
LINK = re.compile(r"\[[^\[\]]{0,300}\]\(([^()\s]{1,300})\)")
# A code span may go on over a line end, never over a blank line.
CODE_SPAN = re.compile(r"`(?:[^`\n]|\n(?!\n)){0,2000}`")


def links(text):
    """The targets of the inline links in markdown text, outside code blocks and code spans."""
    prose = []
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        elif not fenced and not line.startswith("    "):
            prose.append(line)
        else:
            prose.append("")
    return [m.group(1) for m in LINK.finditer(CODE_SPAN.sub("", "\n".join(prose)))]


def anchors(text):
    """The fragments that GitHub gives a document's headings: lower case, letters, digits, blanks
    (as hyphens), hyphens and underscores kept, the rest dropped; a repeated one numbered."""
    seen = {}
    found = set()
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        heading = re.match(r"^#{1,6} +(.*?) *#* *$", line)
        if fenced or not heading:
            continue
        slug = "".join(c for c in heading.group(1).lower()
                       if c.isalnum() or c in " -_").replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.documents = {path: read_text(path).splitlines() for path in documents()}
        cls.lines = [line for lines in cls.documents.values() for line in lines]

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.homes = []
        self.home = self.new_home()

    def tearDown(self):
        for home in self.homes:
            shutil.rmtree(home, ignore_errors=True)
        self.work.cleanup()

    def new_home(self):
        self.homes.append(make_home())
        return self.homes[-1]

    def assertShown(self, output):
        """output stands in one of the documents as a block of its own lines, each with the same
        indent."""
        self.assertTrue(output)
        for lines in self.documents.values():
            for at, line in enumerate(lines):
                if line.strip() != output[0].strip():
                    continue
                indent = line[:len(line) - len(line.lstrip())]
                shown = lines[at:at + len(output)]
                if shown == [indent + printed if printed else "" for printed in output]:
                    return
        self.fail("neither the README nor a document under docs/ shows:\n" + "\n".join(output))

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
        return block(report, "problem  Google Chrome policy")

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
        self.assertShown(block(report, "problem  ffmpeg encoder"))

    def job_files(self, app, job, status, folder):
        """The job files of a job that is over: its status, its destination folder and its lock,
        not held."""
        os.makedirs(app, exist_ok=True)
        for suffix, text in [(".status", status), (".directory", folder), (".lock", "")]:
            with open(os.path.join(app, job + suffix), "w") as f:
                f.write(text)

    def fail_job(self, app, job):
        """The job files of a download that failed with the log the documents show."""
        self.job_files(app, job, FAILED_STATUS, self.home)
        with open(os.path.join(app, job + ".log"), "w") as f:
            f.write(FAILURE_LOG)

    def test_a_failed_job_with_its_log(self):
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        self.fail_job(app, JOB)
        self.assertShown(run(args.nm, self.home, ["--host", args.host, "watch", JOB]))
        report = run(args.nm, self.home, ["doctor"])
        self.assertShown(block(report, "ok       job files left behind"))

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
        self.assertShown(block(report, "ok       job files left behind"))

    def test_what_jobs_left_behind(self):
        # A failed download's work folder, a failed Telegram save's partial file in its chat
        # folder, and a download that ended well; the files' sizes are what ls shows.
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        downloads = os.path.join(self.home, "Downloads")
        chat = os.path.join(downloads, "Telegram", "Some Chat_42")
        failed, saved = JOB, "fedcba9876543210fedcba9876543210"
        done = "00112233445566778899aabbccddeeff"
        os.makedirs(chat)
        for job, status, folder in [(failed, FAILED_STATUS, downloads),
                                    (saved, FAILED_STATUS, chat),
                                    (done, '{"state":"done","percent":100,"file":"clip.mp4"}',
                                     downloads)]:
            self.job_files(app, job, status, folder)
        work = os.path.join(downloads, f".tavolin-{failed}-Ab12Cd")
        os.mkdir(work)
        with open(os.path.join(work, "clip.mp4.part"), "wb") as f:
            f.truncate(50541363)  # 48.2 MiB
        with open(os.path.join(chat, f".tavolin-{saved}-xY9zQ1.partial"), "wb") as f:
            f.truncate(1572864)  # 1.5 MiB

        report = run(args.nm, self.home, ["doctor"])
        self.assertShown(block(report, "problem  job files left behind"))
        self.assertShown(run(args.nm, self.home, ["clean"]))

    def test_a_job_file_the_host_cannot_use(self):
        app = os.path.join(self.home, "Library", "Application Support", "TavolinVideoDownloader")
        os.makedirs(app)
        with open(os.path.join(app, "4444444444444444aaaaaaaaaaaaaaaa.status"), "w") as f:
            f.write("not a status\n")
        report = run(args.nm, self.home, ["doctor"])
        self.assertShown(block(report, "problem  job files:"))

    def test_uninstall(self):
        # An installation with one failed job's files.
        app = self.install()
        self.fail_job(app, JOB)

        self.assertShown(run(os.path.join(app, "tavolin-nm"), self.home, ["uninstall"]))
        self.assertShown(run(args.nm, self.new_home(), ["uninstall"])[1:])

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

    def test_each_link_leads_to_a_file_and_heading_that_exist(self):
        root = os.path.dirname(os.path.abspath(args.readme))
        broken = []
        for path, lines in self.documents.items():
            for target in links("\n".join(lines)):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # a web address, not a file of the repository
                name, _, fragment = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name \
                    else path
                where = f"{os.path.relpath(path, root)}: {target}"
                if not os.path.exists(linked):
                    broken.append(where + " (no such file)")
                elif fragment and not (linked.endswith(".md") and
                                       fragment in anchors(read_text(linked))):
                    broken.append(where + " (no such heading)")
        self.assertEqual(broken, [])

    def test_the_readme_links_every_document(self):
        readme = os.path.abspath(args.readme)
        linked = {os.path.normpath(os.path.join(os.path.dirname(readme), target.partition("#")[0]))
                  for target in links("\n".join(self.documents[readme]))}
        self.assertEqual([os.path.relpath(path, os.path.dirname(readme))
                          for path in self.documents if path != readme and path not in linked], [])

    def test_links_and_headings_are_read_as_github_reads_them(self):
        text = "\n".join([
            "# Built here: `bash scripts/build-mac.sh`",
            "## The secrets, and cutting a release",
            "## Notes", "## Notes",
            "```", "# not a heading [a](gone.md)", "```",
            "    [indented](gone.md)",
            "See [the notes](other.md#notes) and `[code](gone.md)`, [a\nwrapped one](x.md#y),",
            "`a span [over](gone.md)\nlines`, and [the last](z.md).",
        ])
        self.assertEqual(anchors(text), {"built-here-bash-scriptsbuild-macsh",
                                         "the-secrets-and-cutting-a-release", "notes", "notes-1"})
        self.assertEqual(links(text), ["other.md#notes", "x.md#y", "z.md"])


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--docs", help="the folder of documents (default: docs beside the README)")
    parser.add_argument("--nm", required=True)
    parser.add_argument("--nm-fakes", required=True)
    parser.add_argument("--host", required=True)
    args, rest = parser.parse_known_args()
    if args.docs is None:
        args.docs = os.path.join(os.path.dirname(os.path.abspath(args.readme)), "docs")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
