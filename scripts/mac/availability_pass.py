#!/usr/bin/env python3
"""Compiles every source of a macOS cross build once more with Apple's availability markings on.

    availability_pass.py --stamps DIR [--jobs N] COMPILE_COMMANDS_JSON

Zig compiles its libc++ into each program, so a call that Apple's own libc++ has only from a
later macOS than the deployment target still links; on a Mac it would not. Here each command
from compile_commands.json runs again as a syntax check (-fsyntax-only, no object, no depfile)
with -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS, which turns the markings back on, so such
a call is an error ("'to_chars' is unavailable: introduced in macOS 13.3").

A source that passed is remembered in DIR by its command; it is checked again when its object
file in the build tree is newer than that record (the build recompiled it: it or a header it
includes changed) or when its command changed.

Prints every failing compiler's message, then one summary line. Exit status: 0 when every
source passed, 1 when any failed, 2 for a usage error.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

SWITCH_ON = "-U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS"
# Zig (0.11) looks for the object it expects clang to have written even after -fsyntax-only, and
# reports this when clang found nothing wrong; when clang found an error, Zig shows clang's
# messages instead.
ZIG_NO_OBJECT = "error: unable to build C object: FileNotFound"
# Options that write files, with the number of arguments each takes.
OUTPUT_OPTIONS = {"-o": 1, "-MF": 1, "-MT": 1, "-MQ": 1, "-MD": 0, "-MMD": 0, "-c": 0}


def check_command(arguments):
    """The compile command as a syntax check with the markings on, and the object it names."""
    checked, output = [], None
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in OUTPUT_OPTIONS:
            if argument == "-o":
                output = arguments[i + 1]
            i += 1 + OUTPUT_OPTIONS[argument]
            continue
        checked.append(argument)
        i += 1
    return checked + ["-fsyntax-only", SWITCH_ON], output


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--stamps", required=True, help="folder recording the sources that passed")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("compile_commands")
    args = parser.parse_args()

    with open(args.compile_commands, encoding="utf-8") as f:
        entries = json.load(f)
    os.makedirs(args.stamps, exist_ok=True)

    work = []  # (source, directory, command, stamp)
    skipped = 0
    for entry in entries:
        directory = entry["directory"]
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        command, output = check_command(arguments)
        key = hashlib.sha256("\0".join([directory] + command).encode()).hexdigest()[:32]
        stamp = os.path.join(args.stamps, key)
        object_file = os.path.join(directory, output) if output else None
        if (object_file and os.path.exists(stamp) and os.path.exists(object_file)
                and os.path.getmtime(stamp) >= os.path.getmtime(object_file)):
            skipped += 1
            continue
        work.append((entry["file"], directory, command, stamp))

    def run(item):
        source, directory, command, stamp = item
        result = subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = result.stdout.splitlines(keepends=True)
        kept = [line for line in lines if not line.rstrip().endswith(ZIG_NO_OBJECT)]
        errors = [line for line in kept if "error:" in line]
        passed = result.returncode == 0 or (len(kept) < len(lines) and not errors)
        if passed:
            with open(stamp, "w", encoding="utf-8") as f:
                f.write(source + "\n")
        return source, passed, result.returncode, "".join(kept)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for source, passed, status, message in pool.map(run, work):
            if not passed:
                failed.append(source)
                sys.stdout.write(f"availability: {source} does not compile with Apple's "
                                 f"availability markings (status {status}):\n{message}")
                if not message.endswith("\n"):
                    sys.stdout.write("\n")

    print(f"availability: {len(entries)} sources, {len(work)} compiled, {skipped} unchanged since "
          f"they passed, {len(failed)} failed")
    for source in failed:
        print(f"availability: FAILED {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
